#pragma once
// The settings step of a run: the command line and every environment variable of the harness
// (the table of environment.hpp) read and checked in one place, in a fixed order, into what
// the run is asked to do or the refusal that ends it, before anything is listed or run.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "ends/run_end.hpp"
#include "quor/harness/environment.hpp"
#include "settings/property_settings.hpp"
#include "settings/runner_environment.hpp"
#include "settings/settings.hpp"
#include "settings/thread_count.hpp"
#include "settings/time_report_thresholds.hpp"

namespace quor_harness {

struct RunPlan {
    RunSettings settings;
    RunnerEnvironment runner;
    // With --report-time or --ensure-time.
    std::optional<TimeReportThresholds> time_report_thresholds;
    // Each test in a process of its own.
    bool isolate = false;
    // Those processes forked by the fork server, where its check at start allows it; else
    // started afresh from the program (QUOR_TEST_FORK_SERVER).
    bool fork_server = true;
    // A test still running after this long fails (QUOR_TEST_TIMEOUT).
    std::optional<std::chrono::seconds> time_limit;
    // A test that fails runs again, up to this many more times (QUOR_TEST_RETRIES); 0: never.
    std::uint64_t retries = 0;
    // A test that passes on a retry fails the run all the same (QUOR_TEST_FLAKY_FAILS).
    bool flaky_fails = false;
    // GITHUB_ACTIONS is "true": a workflow command for each failed or flaky test.
    bool workflow_commands = false;
    // GITHUB_STEP_SUMMARY, when not empty: the file that the run's summary is appended to.
    std::optional<std::string> step_summary;
    // NO_COLOR or TERM=dumb: no colour with --color auto.
    bool colour_forbidden = false;
    // QUOR_PROPERTY_CASES, QUOR_PROPERTY_SEED (a seed drawn from the clock for `random`),
    // QUOR_PROPERTY_CASE, the program (the first word of the command line, "tests" without
    // one) and the isolation of cases, as `isolate`.
    PropertySettings property;
    // Reported as fatal only when a run needs them: a list does not. The stack request is
    // checked (startable_stack) only then, too.
    std::expected<std::size_t, FatalSetting> thread_count;
    std::expected<std::optional<StackRequest>, FatalSetting> stack;
};

using HarnessCommand = std::variant<ShowHelp, RunPlan>;

// `command_line` starts with the program name (it may be empty). The checks of the command line
// come first (command_line.hpp, which reads the variables that its checks need), then the
// runner's variables, the time thresholds, the isolation, time-limit and retry variables, the
// colour variables and the property variables; the first that fails is the refusal. `--help`
// reads no variable.
[[nodiscard]] std::expected<HarnessCommand, Refusal> read_settings(
    std::span<const std::string> command_line, const Environment& environment);

}  // namespace quor_harness
