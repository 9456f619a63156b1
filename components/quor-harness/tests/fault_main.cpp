// The fault registry as a process of its own, for the harness's tests of runs that go wrong.

#include "quor/harness/harness.hpp"
#include "quor/harness/testing/fault_registry.hpp"
#include "quor/runtime/process.hpp"

namespace {

void fault_root() {
    quor_harness::test_main_static(quor_harness_fault::fault_registry());
}

}  // namespace

int main(int argc, char** argv) {
    quor_runtime::start(&fault_root, argc, argv);
}
