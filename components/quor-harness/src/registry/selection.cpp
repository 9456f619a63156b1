/*
 * Chooses tests in two steps: the filters first mark registry positions, then one walk over the
 * registry applies those marks, the skip filters, the exclusion of expected failures and the
 * ignored mode. The walk keeps registry order and adds an entry at most once. What it leaves out
 * is not tracked one by one but counted by subtraction at the end.
 */
#include "registry/selection.hpp"

#include <algorithm>
#include <variant>

namespace quor_harness {
namespace {

bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
    return std::ranges::any_of(filters, [&](const std::string& filter) {
        // An empty filter is found at position 0 of any name, so as a substring it matches every
        // test.
        return exact ? name == filter : name.find(filter) != std::string_view::npos;
    });
}

// Per registry position: whether the filters keep the test.
std::vector<bool> kept_by_filters(Registry registry, const RunSettings& settings) {
    if (settings.filters.empty()) {
        return std::vector<bool>(registry.size(), true);
    }
    std::vector<bool> kept(registry.size(), false);
    if (!settings.exact) {
        for (std::size_t i = 0; i < registry.size(); ++i) {
            kept[i] = matches_any(registry[i]->name, settings.filters, false);
        }
        return kept;
    }
    // Marking positions instead of appending tests means a repeated filter still selects its test
    // once.
    for (const std::string& filter : settings.filters) {
        const auto found = std::ranges::lower_bound(registry, std::string_view(filter), {},
                                                    [](const TestEntry* e) { return e->name; });
        // lower_bound gives the first name not less than the filter: "b" among "a" and "c" lands
        // on "c", which this comparison rejects.
        if (found != registry.end() && (*found)->name == filter) {
            kept[static_cast<std::size_t>(found - registry.begin())] = true;
        }
    }
    return kept;
}

}  // namespace

Selection select_tests(Registry registry, const RunSettings& settings) {
    const std::vector<bool> kept = kept_by_filters(registry, settings);
    Selection selection;
    selection.tests.reserve(registry.size());
    for (std::size_t i = 0; i < registry.size(); ++i) {
        const TestEntry* entry = registry[i];
        if (!kept[i] || matches_any(entry->name, settings.skip, settings.exact)) {
            continue;
        }
        if (settings.exclude_expected_failures
            && !std::holds_alternative<NoExpectedFailure>(entry->expected_failure)) {
            continue;
        }
        switch (settings.ignored) {
            // A test that is not ignored is dropped here, and so counts as filtered out.
            case IgnoredTests::Only:
                if (entry->ignore) {
                    selection.tests.push_back({entry, true, std::nullopt});
                }
                break;
            case IgnoredTests::Include:
                selection.tests.push_back({entry, true, std::nullopt});
                break;
            case IgnoredTests::Report:
                if (entry->ignore) {
                    selection.tests.push_back({entry, false, entry->ignore_message});
                } else {
                    selection.tests.push_back({entry, true, std::nullopt});
                }
                break;
        }
    }
    if (!settings.run_tests) {
        // Benchmarks only, and the registry holds none: every test is reported ignored.
        for (SelectedTest& test : selection.tests) {
            test.run = false;
        }
    }
    selection.filtered_out = registry.size() - selection.tests.size();
    return selection;
}

}  // namespace quor_harness
