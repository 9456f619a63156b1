/*
 * Takes a run from its settings to an exit status. Both entry points meet in run_as_planned, where
 * carry_out_command checks the registry, then the command, and either prints the help or passes
 * the plan to carry_out_plan. Whatever stops the run travels back as a RunEnd, which end_run alone
 * turns into a message and a status. In carry_out_plan the order of steps matters: a listing
 * returns before the settings that only a run needs are looked at, and the reporters are all in
 * place before the first test starts.
 */
#include "quor/harness/run_harness.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "ends/run_end.hpp"
#include "entry/planned_run.hpp"
#include "entry/runner_markers.hpp"
#include "registry/case_labels.hpp"
#include "registry/selection.hpp"
#include "registry/sharding.hpp"
#include "registry/shuffle.hpp"
#include "report/colour.hpp"
#include "report/log_file.hpp"
#include "report/multi_reporter.hpp"
#include "report/report_formats.hpp"
#include "report/step_summary.hpp"
#include "report/workflow_commands.hpp"
#include "report/xml_output.hpp"
#include "run/runner.hpp"
#include "settings/run_plan.hpp"
#include "settings/usage.hpp"

namespace quor_harness {
namespace {

// The program's file name, without the directories it was started from.
std::string suite_name(std::string_view program) {
    // "build/bin/demo" gives "demo"; "build/" leaves nothing after the slash and falls back to
    // "tests".
    const auto slash = program.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? program : program.substr(slash + 1);
    return name.empty() ? "tests" : std::string(name);
}

std::string position_of(const TestEntry& entry) {
    return fmt::format("{}:{}:{}", entry.source_path, entry.start_line, entry.start_col);
}

// Why a registry that is not in strict byte-wise order of names is refused: two tests of one
// name, which a sorted registry holds side by side, are named with both their positions.
std::string unsorted_registry_message(Registry registry) {
    const auto same_name = [](const TestEntry* a, const TestEntry* b) {
        return a->name == b->name;
    };
    const auto by_name = [](const TestEntry* a, const TestEntry* b) { return a->name < b->name; };
    // This check lets equal neighbours pass, unlike the strict one that refused the registry. A
    // registry that passes here therefore holds an equal pair, and adjacent_find cannot return
    // end(). Names a, b, b report b with both positions; b, a, b get the general message below.
    if (std::is_sorted(registry.begin(), registry.end(), by_name)) {
        const auto twice = std::adjacent_find(registry.begin(), registry.end(), same_name);
        return fmt::format("two tests are named {}, at {} and at {}", (*twice)->name,
                           position_of(**twice), position_of(**std::next(twice)));
    }
    return "the test registry is not in byte-wise order of test names";
}

// Lists or runs what the plan asks for.
RunEnd carry_out_plan(Registry registry, const RunPlan& plan, const HarnessLimits& limits,
                      OutputSink& out, OutputSink& err) {
    const std::string_view program = plan.property.program;
    const RunSettings& settings = plan.settings;
    // Switched before the reporter writes anything, because tests that are not captured print
    // between the report's own lines.
    if (!settings.capture) {
        out.write_through();
    }
    // Kept to the end of the run: a normal end removes the premature-exit file.
    const auto markers = mark_start(plan.runner);
    if (!markers) {
        return markers.error();
    }
    // Thresholds reach the report only when times are reported; ensure_time below takes the same
    // thresholds under its own switch, so either can be on without the other.
    const ReportOptions report_options{
        .colour = colour_on(settings.colour, out, settings.capture, plan.colour_forbidden),
        .show_output = settings.show_output,
        .report_time_thresholds = settings.report_time ? plan.time_report_thresholds : std::nullopt,
        .suite_name = suite_name(program),
        .retries = plan.retries > 0};
    MultiReporter reporter;
    reporter.add(make_reporter(settings.format, {out, err}, report_options));
    if (settings.logfile) {
        // A listing gets this warning too, although it returns before the log file is opened.
        const auto written = reporter.deprecation_warning(
            logfile_warning, settings.list ? Activity::Listing : Activity::Running);
        if (!written) {
            return written.error();
        }
    }
    Selection selection = select_tests(registry, settings);
    // Sharding comes before shuffling, so which tests a shard keeps does not depend on the seed. A
    // listing shows the whole selection, whatever the shard.
    if (plan.runner.shard && !settings.list) {
        keep_shard(selection, *plan.runner.shard);
    }
    // No seed for a listing, which keeps the order of the selection. The seed also goes into
    // RunOptions, so the run knows the one used here.
    const std::optional<std::uint64_t> shuffle_seed =
        settings.list ? std::nullopt : shuffle_seed_of(settings);
    if (shuffle_seed) {
        if (const auto shuffled = shuffle_tests(selection.tests, *shuffle_seed); !shuffled) {
            return Refusal{shuffled.error()};
        }
    }
    // Returning here means that a malformed thread count or stack size does not stop a listing.
    if (settings.list) {
        const auto written = reporter.list_tests(selection.tests);
        return written ? RunEnd(Succeeded{}) : RunEnd(written.error());
    }
    // A setting too wrong to go on with ends the run here, once a run needs it.
    if (!plan.thread_count) {
        return plan.thread_count.error();
    }
    if (!plan.stack) {
        return plan.stack.error();
    }
    // The run gets the size returned here, not the plan's own value.
    const auto stack_size = startable_stack(*plan.stack);
    if (!stack_size) {
        return stack_size.error();
    }
    // The property settings are copied into shared ownership, so a holder of them does not depend
    // on the lifetime of `plan`.
    const RunOptions options{
        .thread_count = *plan.thread_count,
        .capture = settings.capture,
        .stack_size = *stack_size,
        .still_running_after = limits.still_running_after,
        .fail_fast = settings.fail_fast,
        .shuffle_seed = shuffle_seed,
        .ensure_time = settings.ensure_time ? plan.time_report_thresholds : std::nullopt,
        .time_limit = plan.time_limit,
        .isolate = plan.isolate,
        .retries = plan.retries,
        .flaky_fails = plan.flaky_fails,
        .property = std::make_shared<const PropertySettings>(plan.property),
    };
    // Files are opened only after the thread and stack settings have been accepted, so a run
    // refused for those creates no log. Each reporter that cannot be made ends the run before any
    // test has started.
    if (settings.logfile) {
        auto log = make_log_file_reporter(*settings.logfile);
        if (!log) {
            return log.error();
        }
        reporter.add(std::move(*log));
    }
    if (plan.runner.xml_output_file) {
        auto xml = make_xml_output_reporter(*plan.runner.xml_output_file, report_options);
        if (!xml) {
            return xml.error();
        }
        reporter.add(std::move(*xml));
    }
    if (plan.workflow_commands) {
        reporter.add(make_workflow_command_reporter(err));
    }
    if (plan.step_summary) {
        auto summary = make_step_summary_reporter(*plan.step_summary, suite_name(program));
        if (!summary) {
            return summary.error();
        }
        reporter.add(std::move(*summary));
    }
    RunState state;
    // An error returned by the run wins over failed tests: `state` is consulted only when
    // run_tests succeeded.
    if (const auto written = run_tests(selection, options, reporter, state); !written) {
        return written.error();
    }
    return state.run_failed() ? RunEnd(TestsFailed{}) : RunEnd(Succeeded{});
}

// How the run that the command asks for ends: refused, the help shown, or the plan carried out.
RunEnd carry_out_command(Registry registry, const std::expected<HarnessCommand, Refusal>& command,
                         OutputSink& out, OutputSink& err, const HarnessLimits& limits) {
    // The registry is checked before the command, so a badly ordered one is refused even when only
    // the help was asked for.
    if (!is_sorted_by_name(registry)) {
        return Refusal{unsorted_registry_message(registry)};
    }
    if (auto refusal = case_label_refusal(registry)) {
        return Refusal{std::move(*refusal)};
    }
    if (!command) {
        return command.error();
    }
    return std::visit(
        [&](const auto& c) -> RunEnd {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, ShowHelp>) {
                const auto written = out.write(usage_text(c.program));
                return written ? RunEnd(Succeeded{}) : RunEnd(written.error());
            } else {
                // A further alternative in HarnessCommand stops the build here instead of being
                // treated as a plan.
                static_assert(std::is_same_v<C, RunPlan>);
                return carry_out_plan(registry, c, limits, out, err);
            }
        },
        *command);
}

}  // namespace

int run_as_planned(Registry registry, const std::expected<HarnessCommand, Refusal>& command,
                   OutputSink& out, OutputSink& err, const HarnessLimits& limits) {
    // carry_out_command has returned by the time end_run flushes `out`, so the reporters and the
    // premature-exit file's owner are already destroyed. For a FatalSetting, end_run throws
    // instead of returning a status.
    return end_run(carry_out_command(registry, command, out, err, limits), out, err);
}

// Reads the settings from the given arguments and environment, not from the process, and starts no
// fork server.
int run_harness(Registry registry, std::span<const std::string> command_line,
                const Environment& environment, OutputSink& out, OutputSink& err,
                const HarnessLimits& limits) {
    return run_as_planned(registry, read_settings(command_line, environment), out, err, limits);
}

}  // namespace quor_harness
