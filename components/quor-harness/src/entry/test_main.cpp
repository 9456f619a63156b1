/*
 * Hands the command line to quor_runtime::start, with a root that runs the registered tests and
 * exits the process itself.
 */
#include "quor/harness/harness.hpp"
#include "quor/harness/registered_tests.hpp"
#include "quor/runtime/process.hpp"

namespace quor_harness {
namespace {

void run_registered_tests() {
    test_main_static(registered_tests());
}

}  // namespace

void test_main(int argc, char** argv) {
    quor_runtime::start(&run_registered_tests, argc, argv);
}

}  // namespace quor_harness
