#include "main/registry.hpp"
#include "quor/harness/harness.hpp"
#include "quor/runtime/process.hpp"

namespace quor_trivial_test {

void main() {
    quor_harness::test_main_static(registry());
}

}  // namespace quor_trivial_test

int main(int argc, char** argv) {
    quor_runtime::start(&quor_trivial_test::main, argc, argv);
}
