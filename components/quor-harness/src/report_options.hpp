#pragma once
// What every report format is told besides the events of the run.

#include <optional>
#include <string>

#include "quor-harness/src/time_limits.hpp"

namespace quor_harness {

struct ReportOptions {
    bool colour = false;
    bool show_output = false;
    // With --report-time: each test's run time is shown, judged against these thresholds.
    std::optional<TimeLimits> report_time = std::nullopt;
    // The name the junit report gives the suite: the program's file name.
    std::string suite_name = "tests";
};

}  // namespace quor_harness
