#pragma once
// The settings step of a run: every environment variable of the harness read and checked in one
// place, once the command line is accepted, before anything is listed or run.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "isolation.hpp"
#include "quor/harness/environment.hpp"
#include "settings.hpp"
#include "sharding.hpp"
#include "thread_count.hpp"
#include "time_limits.hpp"

namespace quor_harness {

struct RunPlan {
    RunnerEnvironment runner;
    // With --report-time or --ensure-time.
    std::optional<TimeLimits> time_limits;
    std::optional<Isolation> isolation;
    // Reported as fatal only when a run needs them: a list does not.
    std::expected<std::size_t, FatalSetting> thread_count;
    std::expected<std::optional<std::size_t>, FatalSetting> stack_size;
};

// A refusal (the message of its "error: " line) for a variable that is malformed.
[[nodiscard]] std::expected<RunPlan, std::string> resolve_run(const RunSettings& settings,
                                                              const Environment& environment);

}  // namespace quor_harness
