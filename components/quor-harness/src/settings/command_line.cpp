/*
 * Turns the command line, with a few environment variables, into a request for help or the
 * settings of a run. The arguments are parsed once, then the permission for unstable options is
 * settled, because several later checks depend on it. Each read_ step checks one group of options
 * and fills its part of the same RunSettings; the first error ends the reading and is returned as
 * the message.
 */
#include "settings/command_line.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "settings/decimal.hpp"
#include "settings/environment_values.hpp"
#include "settings/option_parser.hpp"

namespace quor_harness {
namespace {

using Check = std::expected<void, std::string>;

// Thread counts and sizes are read as 64-bit numbers.
static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));

// `option` is quoted as it stands, so callers pass it with its dashes, and with its value where
// that matters.
std::string needs_unstable(std::string_view option) {
    return fmt::format("the option `{}` needs `-Z unstable-options`", option);
}

// Whether -Z unstable-options was given, allowed by the bootstrap variable.
std::expected<bool, std::string> unstable_permission(const ParsedOptions& options,
                                                     const Environment& environment) {
    const auto value = options.value(OptionId::Unstable);
    if (!value) {
        return false;
    }
    // The variable is checked before the value, so without it even a misspelt -Z value gets this
    // message and not the one below.
    if (!read_variable<VariableId::Bootstrap>(environment)->value_or(false)) {
        return std::unexpected(
            std::string("the option `Z` is only accepted by the development toolchain"));
    }
    if (*value != "unstable-options") {
        return std::unexpected(std::string("Unrecognized option to `Z`"));
    }
    return true;
}

Check read_unstable_flags(const ParsedOptions& options, bool allowed, RunSettings& settings) {
    // One row per unstable on/off option. Fields are only ever switched on, so an absent option
    // leaves its default. Refusals follow the order of the table, not of the command line:
    // `--shuffle --fail-fast` without permission is refused for fail-fast.
    struct Flag {
        OptionId id;
        bool RunSettings::*field;
    };
    constexpr Flag flags[] = {
        {OptionId::ForceRunInProcess, &RunSettings::force_run_in_process},
        {OptionId::ExcludeExpectedFailures, &RunSettings::exclude_expected_failures},
        {OptionId::FailFast, &RunSettings::fail_fast},
        {OptionId::ReportTime, &RunSettings::report_time},
        {OptionId::EnsureTime, &RunSettings::ensure_time},
        {OptionId::Shuffle, &RunSettings::shuffle},
    };
    for (const Flag& flag : flags) {
        if (options.present(flag.id)) {
            if (!allowed) {
                return std::unexpected(
                    needs_unstable(fmt::format("--{}", option_of(flag.id).long_name)));
            }
            settings.*flag.field = true;
        }
    }
    return {};
}

// The options win over the shuffle variables, which are read only when they are needed.
Check read_shuffle(const ParsedOptions& options, bool allowed, const Environment& environment,
                   RunSettings& settings) {
    // A seed by itself leaves settings.shuffle as it was.
    if (const auto seed = options.value(OptionId::ShuffleSeed)) {
        if (!allowed) {
            return std::unexpected(needs_unstable("--shuffle-seed"));
        }
        const auto number = parse_decimal(*seed);
        if (!number) {
            return std::unexpected(fmt::format(
                "argument for --shuffle-seed must be a number (error: {})", number.error()));
        }
        settings.shuffle_seed = *number;
    }
    if (!settings.shuffle) {
        settings.shuffle =
            read_unstable_variable<VariableId::Shuffle>(environment, allowed)->value_or(false);
    }
    // The variable is looked at even when no shuffle was asked for, and an error in it refuses the
    // command line.
    if (!settings.shuffle_seed) {
        const auto seed = read_unstable_variable<VariableId::ShuffleSeed>(environment, allowed);
        if (!seed) {
            return std::unexpected(seed.error());
        }
        settings.shuffle_seed = *seed;
    }
    return {};
}

Check read_ignored(const ParsedOptions& options, RunSettings& settings) {
    const bool include = options.present(OptionId::IncludeIgnored);
    const bool only = options.present(OptionId::Ignored);
    if (include && only) {
        return std::unexpected(
            std::string("the options --include-ignored and --ignored are mutually exclusive"));
    }
    settings.ignored = include ? IgnoredTests::Include
                       : only  ? IgnoredTests::Only
                               : IgnoredTests::Report;
    return {};
}

Check read_test_threads(const ParsedOptions& options, RunSettings& settings) {
    const auto text = options.value(OptionId::TestThreads);
    if (!text) {
        return {};
    }
    // Zero is a valid decimal, so it passes the parser and needs its own check below. Without the
    // option, test_threads stays unset and resolve_thread_count gets it that way.
    const auto number = parse_decimal(*text);
    if (!number) {
        return std::unexpected(fmt::format(
            "argument for --test-threads must be a number > 0 (error: {})", number.error()));
    }
    if (*number == 0) {
        return std::unexpected(std::string("argument for --test-threads must not be 0"));
    }
    // The cast loses nothing, as the assertion at the top holds both types to the same size.
    settings.test_threads = static_cast<std::size_t>(*number);
    return {};
}

Check read_colour(const ParsedOptions& options, RunSettings& settings) {
    const auto text = options.value(OptionId::Colour);
    // A missing option means the same as "auto". The words are compared exactly, so "Always" is
    // refused.
    if (!text || *text == "auto") {
        settings.colour = ColourChoice::Auto;
    } else if (*text == "always") {
        settings.colour = ColourChoice::Always;
    } else if (*text == "never") {
        settings.colour = ColourChoice::Never;
    } else {
        return std::unexpected(
            fmt::format("argument for --color must be auto, always, or never (was {})", *text));
    }
    return {};
}

Check read_format(const ParsedOptions& options, bool unstable_allowed, RunSettings& settings) {
    const auto text = options.value(OptionId::Format);
    if (!text) {
        // --quiet counts only when --format is absent; with both given, --format decides.
        settings.format =
            options.present(OptionId::Quiet) ? ReportFormat::Terse : ReportFormat::Pretty;
        return {};
    }
    const auto named = report_format_named(*text);
    if (!named) {
        return std::unexpected(fmt::format("argument for --format must be {} (was {})",
                                           report_format_choices(), *text));
    }
    // The name is looked up first, so an unknown format gets the list of choices, and only a known
    // unstable one gets the hint about -Z.
    if (named->unstable && !unstable_allowed) {
        return std::unexpected(needs_unstable("--format " + *text));
    }
    settings.format = named->format;
    return {};
}

// Either spelling of the option turns capture off without a look at the variable. The variable too
// can only turn capture off, and with neither of them output is captured.
bool capture_requested(const ParsedOptions& options, const Environment& environment) {
    if (options.present(OptionId::NoCapture) || options.present(OptionId::NoCaptureAlias)) {
        return false;
    }
    return !read_variable<VariableId::NoCapture>(environment)->value_or(false);
}

}  // namespace

std::expected<CommandLineRequest, std::string> read_command_line(
    std::span<const std::string> command_line, const Environment& environment) {
    // The placeholder serves the help text alone, as the settings do not carry the program's name.
    const std::string program = command_line.empty() ? "..." : command_line.front();
    // subspan(1) needs at least one element, so an empty command line is passed on unchanged.
    const auto arguments = command_line.empty() ? command_line : command_line.subspan(1);

    const auto options = parse_options(arguments);
    if (!options) {
        return std::unexpected(options.error());
    }
    // Help comes after parsing but before the values are checked: arguments that do not parse are
    // refused even with --help, while `--help --test-threads 0` still shows the help.
    if (options->present(OptionId::Help)) {
        return ShowHelp{program};
    }
    const auto unstable = unstable_permission(*options, environment);
    if (!unstable) {
        return std::unexpected(unstable.error());
    }

    RunSettings settings;
    settings.unstable_options = *unstable;
    // In the order of the checks; the first failure is the one reported.
    if (Check c = read_unstable_flags(*options, *unstable, settings); !c) {
        return std::unexpected(c.error());
    }
    // Has to follow read_unstable_flags: it looks at settings.shuffle, which --shuffle may have
    // set there, to tell whether the shuffle variable is still needed.
    if (Check c = read_shuffle(*options, *unstable, environment, settings); !c) {
        return std::unexpected(c.error());
    }
    if (Check c = read_ignored(*options, settings); !c) {
        return std::unexpected(c.error());
    }
    if (Check c = read_test_threads(*options, settings); !c) {
        return std::unexpected(c.error());
    }
    if (Check c = read_colour(*options, settings); !c) {
        return std::unexpected(c.error());
    }
    if (Check c = read_format(*options, *unstable, settings); !c) {
        return std::unexpected(c.error());
    }
    settings.filters = options->free_arguments();
    settings.exact = options->present(OptionId::Exact);
    settings.skip = options->values(OptionId::Skip);
    settings.list = options->present(OptionId::List);
    const bool bench = options->present(OptionId::Bench);
    // Tests run by default, and --bench alone turns them off; `--bench --test` turns them on
    // again.
    settings.run_tests = !bench || options->present(OptionId::Test);
    settings.capture = capture_requested(*options, environment);
    settings.show_output = options->present(OptionId::ShowOutput);
    settings.logfile = options->value(OptionId::Logfile);
    return settings;
}

}  // namespace quor_harness
