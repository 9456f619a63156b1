/*
 * Gathers what a run needs from the environment, and stops with a message at the first malformed
 * value among runner variables, time limits and isolation. Thread count and stack size are stored
 * with their errors, for the caller to raise.
 */
#include "run_plan.hpp"

namespace quor_harness {

std::expected<RunPlan, std::string> resolve_run(const RunSettings& settings,
                                                const Environment& environment) {
    auto runner = read_runner_environment(environment);
    if (!runner) {
        return std::unexpected(runner.error());
    }
    std::optional<TimeLimits> time_limits;
    // Without either option these variables are not read, so a malformed one cannot stop the run.
    if (settings.report_time || settings.ensure_time) {
        auto read = read_time_limits(environment);
        if (!read) {
            return std::unexpected(read.error());
        }
        time_limits = *read;
    }
    auto isolation = read_isolation(settings, environment);
    if (!isolation) {
        return std::unexpected(isolation.error());
    }
    return RunPlan{
        .runner = std::move(*runner),
        .time_limits = time_limits,
        .isolation = *isolation,
        .thread_count = resolve_thread_count(settings.test_threads, environment),
        .stack_size = worker_stack_size(environment),
    };
}

}  // namespace quor_harness
