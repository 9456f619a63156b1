#include "quor/harness/registered_tests.hpp"

#include "registry/registered_definitions.hpp"

namespace {
using DefinitionPointer = const quor_harness::RegisteredTest*;
}

// The bounds of the section of pointers to the definitions, which the linker defines when any
// file placed one in it. Weak, so that a program without tests links, and finds none.
extern "C" {
[[gnu::weak,
  gnu::visibility("hidden")]] extern const DefinitionPointer __start_quor_test_registry[];
[[gnu::weak, gnu::visibility("hidden")]] extern const DefinitionPointer __stop_quor_test_registry[];
}

namespace quor_harness {
namespace {

std::vector<const RegisteredTest*> program_definitions() {
    if (__start_quor_test_registry == nullptr) {
        return {};
    }
    return ordered_definitions({__start_quor_test_registry, __stop_quor_test_registry});
}

const DefinedTests& gathered() {
    static const DefinedTests program(program_definitions());
    return program;
}

}  // namespace

Registry registered_tests() {
    return gathered().entries();
}

std::vector<const TestEntry*> registered_tests_under(std::string_view root) {
    const DefinedTests& tests = gathered();
    std::vector<const TestEntry*> entries;
    for (std::size_t at = 0; at < tests.entries().size(); ++at) {
        if (tests.roots()[at] == root) {
            entries.push_back(tests.entries()[at]);
        }
    }
    return entries;
}

}  // namespace quor_harness
