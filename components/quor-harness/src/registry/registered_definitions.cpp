/*
 * Turns the raw definition pointers into the sorted list of tests. `ordered_definitions` drops
 * nulls and repeats and sorts the rest; `DefinedTests` relies on that order, expands tables into
 * one entry per case and sorts again only if there were any. Entries and roots are parallel
 * vectors, so each change to one must be made to the other.
 */
#include "registry/registered_definitions.hpp"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <tuple>

namespace quor_harness {
namespace {

// The tuple holds references into the definition, so comparing copies nothing. The name comes
// first, which makes the sort order that of names.
auto definition_key(const RegisteredTest* definition) {
    const TestEntry& entry = definition->entry;
    return std::tie(entry.name, definition->root, entry.source_path, entry.start_line,
                    entry.start_col);
}

}  // namespace

std::vector<const RegisteredTest*> ordered_definitions(
    std::span<const RegisteredTest* const> pointers) {
    std::vector<const RegisteredTest*> ordered;
    ordered.reserve(pointers.size());
    std::ranges::copy_if(pointers, std::back_inserter(ordered),
                         [](const RegisteredTest* definition) { return definition != nullptr; });
    // `unique` drops only neighbours, so the sort must come first and use the same key.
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
            // The deques keep earlier elements in place as they grow, so the views of names and
            // the pointers to entries taken here stay valid.
            const std::string& name =
                case_names_.emplace_back(std::string(entry.name).append("::").append(label));
            TestEntry& case_entry = case_entries_.emplace_back(entry);
            case_entry.name = name;
            case_entry.case_index = index;
            // The label is viewed inside the owned name: for "t::row1" it is the last 4 of 7
            // characters, from offset 3.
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
    // Cases can break the definitions' order: "t" sorts before "t-x", but "t::a" sorts after it,
    // as '-' is below ':'. Sorting indices lets one order rearrange both vectors, and stability
    // keeps equal names in definition order.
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

}  // namespace quor_harness
