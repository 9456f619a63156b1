/*
 * Turns the command line and the environment into one checked value: a request for help, or a plan
 * with everything the run needs to know. `read_settings` parses the command line first and passes
 * the result to `plan_run`, which reads the variables group by group and stops at the first error
 * it has to refuse. The property variables pass through `property_settings` and then
 * `read_fuzzing`, which fill the same `PropertySettings` in turn, so their order matters. Errors
 * travel up as plain text and become a `Refusal` only in `read_settings`.
 */
#include "settings/run_plan.hpp"

#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "property/fuzz_engine.hpp"
#include "property/input_files.hpp"
#include "settings/command_line.hpp"
#include "settings/environment_values.hpp"

namespace quor_harness {
namespace {

// The in-process setting wins over the variable: with both given, the tests are not isolated. An
// unset variable counts as false.
bool isolated(const RunSettings& settings, const Environment& environment) {
    const bool isolate = read_variable<VariableId::Isolate>(environment)->value_or(false);
    return isolate && !settings.force_run_in_process;
}

// Only the exact text "dumb" counts for the terminal; an unset one is compared as empty text and
// so does not forbid colour.
bool colour_forbidden(const Environment& environment) {
    const bool no_colour = read_variable<VariableId::NoColour>(environment)->value_or(false);
    return no_colour || read_variable<VariableId::Terminal>(environment)->value_or("") == "dumb";
}

// An empty path asks for no summary, as an unset variable does.
std::optional<std::string> step_summary_file(const Environment& environment) {
    auto path = *read_variable<VariableId::StepSummary>(environment);
    if (path && path->empty()) {
        return std::nullopt;
    }
    return path;
}

// Nanoseconds since the system clock's epoch, so two runs started at different moments normally
// get different seeds.
std::uint64_t seed_from_clock() {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(nanoseconds.count());
}

// Loads the whole file now, so an unreadable path is refused with the system's reason before any
// test starts. The path is kept beside the bytes and is moved only after the error message can no
// longer need it.
std::expected<PropertyInput, std::string> read_input(std::string path) {
    auto bytes = read_whole_file(path);
    if (!bytes) {
        return std::unexpected(fmt::format("{} is \"{}\", but the file cannot be read: {}",
                                           variable_name(VariableId::PropertyInput), path,
                                           std::strerror(bytes.error())));
    }
    return PropertyInput{.path = std::move(path), .bytes = std::move(*bytes)};
}

// The variables that name a case to run first or ask for fuzzing, checked against each other.
std::expected<void, std::string> read_fuzzing(const Environment& environment,
                                              PropertySettings& settings) {
    // `settings.first_case` must be filled in before this call: the checks below compare it with
    // the variables read here. The checks that need no file come first, so two settings that
    // contradict each other are reported even when the input file is also unreadable.
    const auto input = read_variable<VariableId::PropertyInput>(environment);
    const auto fuzz_time = read_variable<VariableId::PropertyFuzz>(environment);
    if (!fuzz_time) {
        return std::unexpected(fuzz_time.error());
    }
    if (*fuzz_time && !fuzzing_built_in()) {
        return std::unexpected(fmt::format(
            "{} is set, but this program is not built for fuzzing: build its tests with "
            "clang++ and link quor::harness_fuzz (the README's \"Fuzzing a property\")",
            variable_name(VariableId::PropertyFuzz)));
    }
    // Gives the name of the variable that picks a case, for the message below. By the time it is
    // called, the check for both being set has passed, so at most one of the two branches can
    // apply.
    const auto names_a_case = [&]() -> std::optional<std::string_view> {
        if (settings.first_case) {
            return variable_name(VariableId::PropertyCase);
        }
        if (*input) {
            return variable_name(VariableId::PropertyInput);
        }
        return std::nullopt;
    };
    if (settings.first_case && *input) {
        return std::unexpected(fmt::format("{} and {} each name the case to run first: set one",
                                           variable_name(VariableId::PropertyCase),
                                           variable_name(VariableId::PropertyInput)));
    }
    // Fuzzing excludes a named case: a fuzz time together with either variable is refused, not
    // silently ranked.
    if (*fuzz_time && names_a_case()) {
        return std::unexpected(fmt::format("{} runs no drawn case: {} is for a run without it",
                                           variable_name(VariableId::PropertyFuzz),
                                           *names_a_case()));
    }
    if (*input) {
        auto read = read_input(**input);
        if (!read) {
            return std::unexpected(std::move(read.error()));
        }
        settings.input = std::move(*read);
    }
    settings.fuzz_time = *fuzz_time;
    settings.corpus = *read_variable<VariableId::PropertyCorpus>(environment);
    // An empty corpus path is treated as an unset one, so later code need only test whether the
    // optional holds a value.
    if (settings.corpus && settings.corpus->empty()) {
        settings.corpus.reset();
    }
    return {};
}

// Reads the three plain values first, each refused on its own error, then lets `read_fuzzing`
// check the rest against them. What is not set here, such as `program` and `isolate_cases`, is
// filled in by `plan_run`.
std::expected<PropertySettings, std::string> property_settings(const Environment& environment) {
    const auto cases = read_variable<VariableId::PropertyCases>(environment);
    if (!cases) {
        return std::unexpected(cases.error());
    }
    const auto seed = read_variable<VariableId::PropertySeed>(environment);
    if (!seed) {
        return std::unexpected(seed.error());
    }
    const auto first_case = read_variable<VariableId::PropertyCase>(environment);
    if (!first_case) {
        return std::unexpected(first_case.error());
    }
    PropertySettings settings;
    settings.cases = *cases;
    // Has to come before `read_fuzzing`, which would otherwise see no named case and let a
    // conflict through.
    settings.first_case = *first_case;
    if (auto fuzzing = read_fuzzing(environment, settings); !fuzzing) {
        return std::unexpected(std::move(fuzzing.error()));
    }
    // Without the variable, the seed that `PropertySettings` starts with stays in place.
    if (*seed) {
        settings.seed = std::visit(
            [](const auto& value) -> std::uint64_t {
                // The variant holds either a request for a random seed or a number. The clock is
                // read here, once, so the plan carries a concrete seed whichever was given.
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, RandomSeed>) {
                    return seed_from_clock();
                } else {
                    return value;
                }
            },
            **seed);
    }
    return settings;
}

// The program as the replay line of a property names it: the first word of the command line.
std::string program_of(std::span<const std::string> command_line) {
    return command_line.empty() || command_line.front().empty() ? std::string("tests")
                                                                : command_line.front();
}

// Gathers the plan from the settings and the environment. The order of the reads decides which
// error is reported when several variables are wrong. `settings` is taken by value because it ends
// up inside the plan.
std::expected<RunPlan, std::string> plan_run(RunSettings settings, std::string program,
                                             const Environment& environment) {
    auto runner = read_runner_environment(environment);
    if (!runner) {
        return std::unexpected(runner.error());
    }
    std::optional<TimeReportThresholds> time_report_thresholds;
    // The threshold variables are read only when times are reported or enforced, so a malformed
    // one does not stop a run that has no use for it.
    if (settings.report_time || settings.ensure_time) {
        auto read = read_time_report_thresholds(environment, settings.unstable_options);
        if (!read) {
            return std::unexpected(read.error());
        }
        time_report_thresholds = *read;
    }
    // Worked out once and used twice, for the plan and for the property cases, so that the two
    // cannot disagree.
    const bool isolate = isolated(settings, environment);
    const auto time_limit = read_variable<VariableId::TestTimeout>(environment);
    if (!time_limit) {
        return std::unexpected(time_limit.error());
    }
    const auto retries = read_variable<VariableId::TestRetries>(environment);
    if (!retries) {
        return std::unexpected(retries.error());
    }
    auto property = property_settings(environment);
    if (!property) {
        return std::unexpected(property.error());
    }
    property->program = std::move(program);
    // A property's cases each in a process of their own, as the run's tests are.
    property->isolate_cases = isolate;
    // Taken while `settings` is still whole, since the plan below moves from it. An error is not
    // returned here: it stays in the plan as a value, for the caller to raise when it needs the
    // threads.
    auto thread_count = resolve_thread_count(settings.test_threads, environment);
    // Unset variables get their defaults here: the fork server is on, retries are 0 and flaky
    // tests do not fail the run. The workflow comparison is false for an unset variable, as an
    // empty optional equals no text.
    return RunPlan{
        .settings = std::move(settings),
        .runner = std::move(*runner),
        .time_report_thresholds = time_report_thresholds,
        .isolate = isolate,
        .fork_server = read_variable<VariableId::ForkServer>(environment)->value_or(true),
        .time_limit = *time_limit,
        .retries = retries->value_or(0),
        .flaky_fails = read_variable<VariableId::FlakyFails>(environment)->value_or(false),
        .workflow_commands = *read_variable<VariableId::GithubActions>(environment) == "true",
        .step_summary = step_summary_file(environment),
        .colour_forbidden = colour_forbidden(environment),
        .property = std::move(*property),
        .thread_count = std::move(thread_count),
        .stack = requested_stack(environment),
    };
}

}  // namespace

// Help returns before `plan_run`, so a malformed variable that only the plan reads cannot keep the
// user from seeing the usage text.
std::expected<HarnessCommand, Refusal> read_settings(std::span<const std::string> command_line,
                                                     const Environment& environment) {
    auto command = read_command_line(command_line, environment);
    if (!command) {
        return std::unexpected(Refusal{std::move(command.error())});
    }
    if (auto* help = std::get_if<ShowHelp>(&*command)) {
        return std::move(*help);
    }
    auto plan =
        plan_run(std::get<RunSettings>(std::move(*command)), program_of(command_line), environment);
    if (!plan) {
        return std::unexpected(Refusal{std::move(plan.error())});
    }
    return std::move(*plan);
}

}  // namespace quor_harness
