#pragma once
// A test's run time as the report shows it.

#include <chrono>
#include <optional>
#include <string>

#include "quor-harness/src/test_result.hpp"
#include "quor-harness/src/time_limits.hpp"

namespace quor_harness {

// Seconds with three decimals: "0.012".
[[nodiscard]] std::string seconds_text(std::chrono::nanoseconds duration);

// " <0.012s>" for a test that ran, yellow over its warning threshold and red over its critical
// one when colouring is on; empty for an ignored test or when times are not reported.
[[nodiscard]] std::string time_suffix(const CompletedTest& test,
                                      const std::optional<TimeLimits>& report_time, bool colour);

}  // namespace quor_harness
