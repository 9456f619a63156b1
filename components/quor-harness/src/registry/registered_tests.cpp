#include "quor/harness/registered_tests.hpp"

#include "registry/registered_definitions.hpp"

namespace {
using RegistryRecord = const quor_harness::RegisteredTest*;
}

// The bounds of the records' section, which the linker defines when any file placed a record in
// it. Weak, so that a program without tests links, and finds none.
extern "C" {
[[gnu::weak, gnu::visibility("hidden")]] extern const RegistryRecord __start_quor_test_registry[];
[[gnu::weak, gnu::visibility("hidden")]] extern const RegistryRecord __stop_quor_test_registry[];
}

namespace quor_harness {
namespace {

struct Gathered {
    std::vector<const RegisteredTest*> definitions;
    std::vector<const TestEntry*> entries;
};

const Gathered& gathered() {
    static const Gathered program = [] {
        Gathered made;
        if (__start_quor_test_registry != nullptr) {
            made.definitions =
                ordered_definitions({__start_quor_test_registry, __stop_quor_test_registry});
        }
        made.entries.reserve(made.definitions.size());
        for (const RegisteredTest* definition : made.definitions) {
            made.entries.push_back(&definition->entry);
        }
        return made;
    }();
    return program;
}

}  // namespace

Registry registered_tests() {
    return gathered().entries;
}

std::vector<const TestEntry*> registered_tests_under(std::string_view root) {
    std::vector<const TestEntry*> entries;
    for (const RegisteredTest* definition : gathered().definitions) {
        if (definition->root == root) {
            entries.push_back(&definition->entry);
        }
    }
    return entries;
}

}  // namespace quor_harness
