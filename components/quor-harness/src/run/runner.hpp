#pragma once
// Runs the selected tests, each on a fresh worker thread named after it, and reports them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "isolation/isolation.hpp"
#include "quor/harness/io_error.hpp"
#include "registry/selection.hpp"
#include "report/reporter.hpp"
#include "settings/property_settings.hpp"
#include "settings/time_report_thresholds.hpp"
#include "verdict/run_state.hpp"

namespace quor_harness {

struct RunOptions {
    std::size_t thread_count = 1;
    bool capture = true;
    std::optional<std::size_t> stack_size;  // of worker threads; the runtime's default if absent
    // A test running this long is reported as still running: the harness's limits say how long
    // (HarnessLimits, which holds the default).
    std::chrono::milliseconds still_running_after{};
    // No test starts after the first failure; those already running finish and are reported.
    bool fail_fast = false;
    // The seed the selection was shuffled with, for the start of the report.
    std::optional<std::uint64_t> shuffle_seed;
    // With --ensure-time: a test that passes over its critical threshold fails.
    std::optional<TimeReportThresholds> ensure_time;
    // A test still running this long after it started fails, unless it has a time limit of its
    // own (TestEntry::time_limit), which holds for it instead. In-process its thread, which
    // cannot be stopped, is left running, and the run goes on without it; in a process of its
    // own the process is killed.
    std::optional<std::chrono::seconds> time_limit;
    // Each test in a process of its own; in-process when absent.
    bool isolate = false;
    // A test that fails runs again at once, on a new thread (or in a new process), up to this
    // many more times, while the run is not stopping. A test left running past its time limit
    // is not: its thread still runs.
    std::uint64_t retries = 0;
    // A test that passed on a retry fails the run.
    bool flaky_fails = false;
    // What the run tells its property tests; the defaults when null.
    std::shared_ptr<const PropertySettings> property;
};

// Up to `thread_count` tests run at once, started in selection order; each is reported when it
// ends (a failed try that is run again, when it ends too). After a failed write no further test
// starts; the error is returned once the running tests have ended. `state` holds the tally when
// this returns. A test left running past its time limit is still running then: the exit guard ends
// the process without destroying what it may use (see exit_guard.hpp).
[[nodiscard]] WriteResult run_tests(const Selection& selection, const RunOptions& options,
                                    Reporter& reporter, RunState& state);

}  // namespace quor_harness
