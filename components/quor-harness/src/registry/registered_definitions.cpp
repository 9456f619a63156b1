#include "registry/registered_definitions.hpp"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace quor_harness {
namespace {

auto definition_key(const RegisteredTest* definition) {
    const TestEntry& entry = definition->entry;
    return std::tie(entry.name, definition->root, entry.source_path, entry.start_line,
                    entry.start_col);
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

}  // namespace quor_harness
