#include "quor/harness/harness.hpp"
#include "quor/harness/registered_tests.hpp"
#include "quor/runtime/process.hpp"

namespace quor_trivial_test {

// Every test that the program's files define, gathered from the definitions themselves.
void main() {
    quor_harness::test_main_static(quor_harness::registered_tests());
}

}  // namespace quor_trivial_test

int main(int argc, char** argv) {
    quor_runtime::start(&quor_trivial_test::main, argc, argv);
}
