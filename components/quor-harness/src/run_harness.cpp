#include "quor-harness/src/run_harness.hpp"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "quor-harness/src/command_line.hpp"
#include "quor-harness/src/log_file.hpp"
#include "quor-harness/src/report_formats.hpp"
#include "quor-harness/src/selection.hpp"
#include "quor-harness/src/sharding.hpp"
#include "quor-harness/src/shuffle.hpp"
#include "quor-harness/src/test_runner.hpp"
#include "quor-harness/src/thread_count.hpp"
#include "quor-harness/src/usage.hpp"
#include "quor-harness/src/xml_output.hpp"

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

bool colour_on(ColorChoice choice, const OutputSink& out, bool capture) {
    switch (choice) {
        case ColorChoice::Always: return true;
        case ColorChoice::Never: return false;
        case ColorChoice::Auto: return capture && out.is_terminal();
    }
    return false;
}

// The json and junit reports keep standard output fit for their parsers: the warning goes to
// standard error instead, on a line of its own.
WriteResult write_logfile_warning(const RunSettings& settings, OutputSink& out, OutputSink& err) {
    switch (settings.format) {
        case ReportFormat::Pretty:
        case ReportFormat::Terse:
            // A run's first line begins with a line end of its own; a list's does not, and its
            // first name must not be glued onto the warning.
            return out.write(std::string(logfile_warning) + (settings.list ? "\n" : ""));
        case ReportFormat::Json:
        case ReportFormat::Junit:
            return err.write(std::string(logfile_warning) + "\n");
    }
    return {};
}

// The program's file name, without the directories it was started from.
std::string suite_name(std::string_view program) {
    const auto slash = program.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? program : program.substr(slash + 1);
    return name.empty() ? "tests" : std::string(name);
}

int run(Registry registry, std::string_view program, const RunSettings& settings,
        const Environment& environment, OutputSink& out, OutputSink& err,
        const HarnessLimits& limits) {
    const auto runner = read_runner_environment(environment);
    if (!runner) {
        return refuse(err, runner.error());
    }
    // Kept to the end of the run: a normal end removes the premature-exit file.
    const auto markers = mark_start(*runner);
    if (!markers) {
        return io_failure(err, markers.error());
    }
    std::optional<TimeLimits> time_limits;
    if (settings.report_time || settings.ensure_time) {
        auto read = read_time_limits(environment);
        if (!read) {
            return refuse(err, read.error());
        }
        time_limits = *read;
    }
    const auto isolation = read_isolation(settings, environment);
    if (!isolation) {
        return refuse(err, isolation.error());
    }
    if (settings.logfile) {
        if (const auto written = write_logfile_warning(settings, out, err); !written) {
            return io_failure(err, written.error());
        }
    }
    Selection selection = select_tests(registry, settings);
    if (runner->shard && !settings.list) {
        keep_shard(selection, *runner->shard);
    }
    const std::optional<std::uint64_t> shuffle_seed =
        settings.list ? std::nullopt : shuffle_seed_of(settings);
    if (shuffle_seed) {
        if (const auto shuffled = shuffle_tests(selection.tests, *shuffle_seed); !shuffled) {
            return refuse(err, shuffled.error());
        }
    }
    const ReportOptions report_options{
        .colour = colour_on(settings.color, out, settings.capture),
        .show_output = settings.show_output,
        .report_time = settings.report_time ? time_limits : std::nullopt,
        .suite_name = suite_name(program)};
    auto reporter = make_reporter(settings.format, out, report_options);
    if (settings.list) {
        const auto written = reporter->list_tests(selection.tests);
        return written ? success_status : io_failure(err, written.error());
    }
    const RunOptions options{
        .thread_count = resolve_thread_count(settings.test_threads, environment),
        .capture = settings.capture,
        .stack_size = worker_stack_size(environment),
        .still_running_after = limits.still_running_after,
        .fail_fast = settings.fail_fast,
        .shuffle_seed = shuffle_seed,
        .ensure_time = settings.ensure_time ? time_limits : std::nullopt,
        .isolation = *isolation,
    };
    std::optional<LogFile> log;
    if (settings.logfile) {
        auto created = LogFile::create(*settings.logfile);
        if (!created) {
            return io_failure(err, created.error());
        }
        log.emplace(std::move(*created));
    }
    if (const auto opened = add_xml_output(reporter, runner->xml_output_file, report_options);
        !opened) {
        return io_failure(err, opened.error());
    }
    RunState state;
    if (const auto written = run_tests(selection, options, *reporter, log ? &*log : nullptr, state);
        !written) {
        return io_failure(err, written.error());
    }
    return state.failed == 0 ? success_status : failure_status;
}

}  // namespace

int run_harness(Registry registry, std::span<const std::string> command_line,
                const Environment& environment, OutputSink& out, OutputSink& err,
                const HarnessLimits& limits) {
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
                const std::string_view program =
                    command_line.empty() ? std::string_view() : command_line.front();
                return run(registry, program, c, environment, out, err, limits);
            }
        },
        *command);
}

}  // namespace quor_harness
