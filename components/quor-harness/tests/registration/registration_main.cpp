// A program whose tests no list names: the harness runs every test that its files define.

#include "quor/harness/harness.hpp"
#include "quor/harness/registered_tests.hpp"
#include "quor/runtime/process.hpp"
#include "registration/shared_tests.hpp"

namespace {

void registration_root() {
    quor_harness::test_main_static(quor_harness::registered_tests());
}

}  // namespace

int main(int argc, char** argv) {
    quor_runtime::start(&registration_root, argc, argv);
}
