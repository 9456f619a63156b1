#include "quor/harness/registered_tests.hpp"

#include <algorithm>
#include <iterator>
#include <tuple>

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

auto definition_key(const RegisteredTest* definition) {
    const TestEntry& entry = definition->entry;
    return std::tie(entry.name, definition->root, entry.source_path, entry.start_line,
                    entry.start_col);
}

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

std::vector<const RegisteredTest*> ordered_definitions(
    std::span<const RegisteredTest* const> records) {
    std::vector<const RegisteredTest*> ordered;
    ordered.reserve(records.size());
    std::ranges::copy_if(records, std::back_inserter(ordered),
                         [](const RegisteredTest* record) { return record != nullptr; });
    std::ranges::sort(ordered, [](const RegisteredTest* a, const RegisteredTest* b) {
        return definition_key(a) < definition_key(b);
    });
    const auto repeated = std::ranges::unique(ordered, [](const auto* a, const auto* b) {
        return definition_key(a) == definition_key(b);
    });
    ordered.erase(repeated.begin(), repeated.end());
    return ordered;
}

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
