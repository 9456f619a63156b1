/*
 * Runs the harness from the command line to the exit status. run_harness checks the registry and
 * parses the command line, then either prints the usage text or passes the settings to run. There
 * the environment is resolved, the tests are selected, sharded and shuffled, and the result is
 * listed or executed. A failure on the way is written to standard error and becomes the failure
 * status, except for a fatal setting, which goes to the failure hook.
 */
#include "quor/harness/run_harness.hpp"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "colour.hpp"
#include "command_line.hpp"
#include "log_file.hpp"
#include "multi_reporter.hpp"
#include "quor/runtime/failure.hpp"
#include "report_formats.hpp"
#include "run_plan.hpp"
#include "runner.hpp"
#include "selection.hpp"
#include "sharding.hpp"
#include "shuffle.hpp"
#include "usage.hpp"
#include "xml_output.hpp"

namespace quor_harness {
namespace {

int refuse(OutputSink& err, std::string_view message) {
    // Nothing more can be done when standard error cannot be written either.
    (void)err.write("error: " + std::string(message) + "\n");
    return failure_status;
}

int io_failure(OutputSink& err, const IoError& error) {
    (void)err.write(std::string(io_error_prefix) + debug_form(error) + "\n");
    return failure_status;
}

// A setting too wrong to go on with: the failure hook reports it on this thread, and it ends
// the process with the failure status.
template <class T>
T settled(const std::expected<T, FatalSetting>& setting) {
    if (!setting) {
        quor_runtime::fail(setting.error().message, setting.error().where);
    }
    return *setting;
}

// The program's file name, without the directories it was started from.
std::string suite_name(std::string_view program) {
    const auto slash = program.rfind('/');
    // "/opt/bin/suite" gives "suite", and a name without a slash is kept whole. An empty program
    // or one ending in a slash leaves nothing, and the name is then "tests".
    const std::string_view name =
        slash == std::string_view::npos ? program : program.substr(slash + 1);
    return name.empty() ? "tests" : std::string(name);
}

int run(Registry registry, std::string_view program, const RunSettings& settings,
        const Environment& environment, OutputSink& out, OutputSink& err,
        const HarnessLimits& limits) {
    // Malformed variables are refused before mark_start runs and before a reporter exists, so such
    // a run leaves only its error line.
    const auto plan = resolve_run(settings, environment);
    if (!plan) {
        return refuse(err, plan.error());
    }
    // Kept to the end of the run: a normal end removes the premature-exit file.
    const auto markers = mark_start(plan->runner);
    if (!markers) {
        return io_failure(err, markers.error());
    }
    // The plan holds time limits for --report-time and for --ensure-time alike, so report_time
    // asks for its own setting again: with --ensure-time alone it stays empty.
    const ReportOptions report_options{
        .colour = colour_on(settings.colour, out, settings.capture, environment),
        .show_output = settings.show_output,
        .report_time = settings.report_time ? plan->time_limits : std::nullopt,
        .suite_name = suite_name(program)};
    MultiReporter reporter;
    reporter.add(make_reporter(settings.format, {out, err}, report_options));
    // The log file's own reporter is added further down, so this warning reaches only the main
    // report.
    if (settings.logfile) {
        const auto written = reporter.deprecation_warning(
            logfile_warning, settings.list ? Activity::Listing : Activity::Running);
        if (!written) {
            return io_failure(err, written.error());
        }
    }
    Selection selection = select_tests(registry, settings);
    // Sharding comes before the shuffle, so the seed cannot change which tests belong to a shard.
    // A list skips both and shows the whole selection in its selected order.
    if (plan->runner.shard && !settings.list) {
        keep_shard(selection, *plan->runner.shard);
    }
    const std::optional<std::uint64_t> shuffle_seed =
        settings.list ? std::nullopt : shuffle_seed_of(settings);
    if (shuffle_seed) {
        if (const auto shuffled = shuffle_tests(selection.tests, *shuffle_seed); !shuffled) {
            return refuse(err, shuffled.error());
        }
    }
    // A list ends here, before the thread count and stack size are settled and before the log and
    // XML reporters are made.
    if (settings.list) {
        const auto written = reporter.list_tests(selection.tests);
        return written ? success_status : io_failure(err, written.error());
    }
    // Both settled calls come before the output files are dealt with, so a fatal setting ends the
    // process first. Braces evaluate in order: when both settings are wrong, the thread count is
    // the one reported.
    const RunOptions options{
        .thread_count = settled(plan->thread_count),
        .capture = settings.capture,
        .stack_size = settled(plan->stack_size),
        .still_running_after = limits.still_running_after,
        .fail_fast = settings.fail_fast,
        .shuffle_seed = shuffle_seed,
        .ensure_time = settings.ensure_time ? plan->time_limits : std::nullopt,
        .isolation = plan->isolation,
    };
    // A log or XML reporter that cannot be made ends the run here, before any test has started.
    if (settings.logfile) {
        auto log = make_log_file_reporter(*settings.logfile);
        if (!log) {
            return io_failure(err, log.error());
        }
        reporter.add(std::move(*log));
    }
    if (plan->runner.xml_output_file) {
        auto xml = make_xml_output_reporter(*plan->runner.xml_output_file, report_options);
        if (!xml) {
            return io_failure(err, xml.error());
        }
        reporter.add(std::move(*xml));
    }
    RunState state;
    // A failed write makes the whole run fail, even when no test did.
    if (const auto written = run_tests(selection, options, reporter, state); !written) {
        return io_failure(err, written.error());
    }
    // Tests over their time limit are counted in `failed` too, whereas ignored ones are not: a run
    // that ignores everything, or selects nothing, succeeds.
    return state.failed == 0 ? success_status : failure_status;
}

}  // namespace

int run_harness(Registry registry, std::span<const std::string> command_line,
                const Environment& environment, OutputSink& out, OutputSink& err,
                const HarnessLimits& limits) {
    // Checked before the command line is read, so a registry out of order is refused even when
    // only help was asked for.
    if (!is_sorted_by_name(registry)) {
        return refuse(err, "the test registry is not in byte-wise order of test names");
    }
    const auto command = read_command_line(command_line, environment);
    if (!command) {
        return refuse(err, command.error());
    }
    return std::visit(
        [&](const auto& c) -> int {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, ShowHelp>) {
                const auto written = out.write(usage_text(c.program));
                return written ? success_status : io_failure(err, written.error());
            } else {
                static_assert(std::is_same_v<C, RunSettings>);
                // With an empty command line the program is an empty view, which suite_name turns
                // into "tests".
                const std::string_view program =
                    command_line.empty() ? std::string_view() : command_line.front();
                return run(registry, program, c, environment, out, err, limits);
            }
        },
        *command);
}

}  // namespace quor_harness
