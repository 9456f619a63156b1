#pragma once
// Which registry tests a run covers, in registry order, and which of them are only reported
// as ignored. Tests left out by filters, skip filters or the exclusion of tests that must fail
// count as filtered out.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "quor/harness/registry.hpp"
#include "settings/settings.hpp"

namespace quor_harness {

struct SelectedTest {
    const TestEntry* entry;
    bool run;                                        // false: reported ignored without running
    std::optional<std::string_view> ignore_message;  // shown when not run
};

struct Selection {
    std::vector<SelectedTest> tests;
    std::size_t filtered_out = 0;
};

// `registry` must be sorted by name: exact filters find their test by binary search.
[[nodiscard]] Selection select_tests(Registry registry, const RunSettings& settings);

}  // namespace quor_harness
