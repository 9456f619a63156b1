// A program whose main calls the harness without the process start, which the harness refuses.

#include "quor/harness/harness.hpp"
#include "quor/harness/testing/fixture_registry.hpp"

int main() {
    quor_harness::test_main_static(quor_harness_fixture::fixture_registry());
}
