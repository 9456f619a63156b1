#pragma once
// How long a test may take: a warning and a critical threshold per kind of test, read from the
// environment (the time variables of environment.hpp), and what a test's run time amounts to
// against them.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quor/harness/environment.hpp"
#include "quor/harness/registry.hpp"
#include "settings/time_thresholds.hpp"

namespace quor_harness {

struct TimeReportThresholds {
    TimeThresholds unit = default_unit_thresholds;
    TimeThresholds integration = default_integration_thresholds;
    TimeThresholds documentation = default_documentation_thresholds;
};

// The defaults, replaced by each variable that is set (with -Z unstable-options). The error
// names the malformed variable.
[[nodiscard]] std::expected<TimeReportThresholds, std::string> read_time_report_thresholds(
    const Environment& environment, bool unstable_allowed);

// A test of unspecified kind has no thresholds.
[[nodiscard]] std::optional<TimeThresholds> thresholds_for(const TimeReportThresholds& limits,
                                                           TestKind kind);

enum class TimeClass { Normal, OverWarn, OverCritical };

[[nodiscard]] TimeClass time_class(std::chrono::nanoseconds duration,
                                   std::optional<TimeThresholds> thresholds);

}  // namespace quor_harness
