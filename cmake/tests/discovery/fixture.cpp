// Three tests for CTest: two that pass and one ignored.
#include "quor/harness/harness.hpp"
#include "quor/harness/registered_tests.hpp"
#include "quor/harness/registration.hpp"
#include "quor/runtime/process.hpp"

namespace discovery::tests {

QUOR_TEST(passes) {
    return {};
}

QUOR_TEST(passes_too) {
    return {};
}

QUOR_TEST_WITH(ignored, .ignore = true, .ignore_message = "not today") {
    return {};
}

}  // namespace discovery::tests

namespace {

void root() {
    quor_harness::test_main_static(quor_harness::registered_tests());
}

}  // namespace

int main(int argc, char** argv) {
    quor_runtime::start(&root, argc, argv);
}
