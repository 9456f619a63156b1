#pragma once
// How a report line begins: "test {name} ... ", or "test {name} - {mode} ... " for a test that
// passes only by failing or is only built.

#include <optional>
#include <string>
#include <string_view>

#include "quor-harness/src/test_entry.hpp"

namespace quor_harness {

inline constexpr std::string_view must_fail_label = "must fail";
inline constexpr std::string_view must_fail_to_build_label = "must fail to build";
inline constexpr std::string_view build_only_label = "build only";

[[nodiscard]] std::optional<std::string_view> test_mode_label(const TestEntry& test);

[[nodiscard]] std::string report_line_start(const TestEntry& test);

}  // namespace quor_harness
