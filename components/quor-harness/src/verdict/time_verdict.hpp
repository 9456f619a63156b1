#pragma once
// A finished test judged against the critical time threshold of its kind (--ensure-time).

#include "settings/time_report_thresholds.hpp"
#include "verdict/result.hpp"

namespace quor_harness {

// A test that passed but ran over its critical threshold fails for that.
[[nodiscard]] CompletedTest with_ensured_time(CompletedTest test,
                                              const TimeReportThresholds& limits);

}  // namespace quor_harness
