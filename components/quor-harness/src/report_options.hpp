#pragma once
// What every report format is told besides the events of the run.

#include <optional>

#include "quor-harness/src/time_limits.hpp"

namespace quor_harness {

struct ReportOptions {
    bool colour = false;
    bool show_output = false;
    // With --report-time: each test's run time is shown, judged against these thresholds.
    std::optional<TimeLimits> report_time = std::nullopt;
};

}  // namespace quor_harness
