#include "quor/harness/registered_tests.hpp"

#include <algorithm>
#include <iterator>
#include <numeric>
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

DefinedTests::DefinedTests(std::span<const RegisteredTest* const> definitions) {
    bool any_cases = false;
    for (const RegisteredTest* definition : definitions) {
        const TestEntry& entry = definition->entry;
        if (entry.cases == nullptr) {
            entries_.push_back(&entry);
            roots_.push_back(definition->root);
            continue;
        }
        any_cases = true;
        const std::size_t count = entry.cases->count();
        for (std::size_t index = 0; index < count; ++index) {
            const std::string_view label = entry.cases->label(index);
            const std::string& name =
                case_names_.emplace_back(std::string(entry.name).append("::").append(label));
            TestEntry& case_entry = case_entries_.emplace_back(entry);
            case_entry.name = name;
            case_entry.case_index = index;
            case_entry.case_label = std::string_view(name).substr(name.size() - label.size());
            entries_.push_back(&case_entry);
            roots_.push_back(definition->root);
        }
    }
    if (!any_cases) {
        return;  // the definitions' order is the names' order
    }
    std::vector<std::size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(
        order, [&](std::size_t a, std::size_t b) { return entries_[a]->name < entries_[b]->name; });
    std::vector<const TestEntry*> entries;
    std::vector<std::string_view> roots;
    entries.reserve(order.size());
    roots.reserve(order.size());
    for (const std::size_t at : order) {
        entries.push_back(entries_[at]);
        roots.push_back(roots_[at]);
    }
    entries_ = std::move(entries);
    roots_ = std::move(roots);
}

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
