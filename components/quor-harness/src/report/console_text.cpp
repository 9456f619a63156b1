/*
 * Formats the pieces of the console reports and gathers what their end sections need. During a
 * run, record() sorts finished tests into lists of failures, time failures, flaky tests and
 * successes, with the output text already composed. When the run ends, text() turns these lists
 * into sections and closes with the summary line. The line functions keep no state and take the
 * colour setting as an argument where they need it, so they can be called in any order.
 */
#include "report/console_text.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "report/utf8_repair.hpp"

namespace quor_harness {
namespace {

std::string_view escape(Colour colour) {
    switch (colour) {
        case Colour::Green: return "\x1b[32m";
        case Colour::Red: return "\x1b[31m";
        case Colour::Yellow: return "\x1b[33m";
    }
    return "";
}

constexpr std::string_view reset = "\x1b[0m";

// Puts 1 in the singular and other counts, 0 included, in the plural: "1 test", "0 tests".
std::string count_of(std::size_t n, std::string_view noun) {
    return n == 1 ? fmt::format("1 {}", noun) : fmt::format("{} {}s", n, noun);
}

// Works on its own copy of the output and ends an unfinished last line first, so that the note
// gets a line to itself. Empty output yields the note alone.
std::string with_note(std::string output, std::string_view note) {
    if (!output.empty() && !output.ends_with('\n')) {
        output.push_back('\n');
    }
    output.append("note: ").append(note).append("\n");
    return output;
}

// The output of a failure as its section shows it: the harness's note under it when the output
// does not explain the failure.
std::string output_of_failure(const std::string& output, const TestResult& result) {
    const auto note = failure_note(result);
    return note ? with_note(output, *note) : output;
}

// A failed test's output in its section: each try's in turn, a retry's under a line of its own,
// and a try over its time limit with a note saying so.
std::string failure_output(const CompletedTest& test) {
    if (test.earlier_tries.empty()) {
        return output_of_failure(test.output, test.result);
    }
    std::string text;
    const auto add_try = [&](std::size_t number, const std::string& output,
                             const TestResult& result) {
        // The first try has no heading here because section() prints "---- {name} stdout ----"
        // above the whole text.
        if (number > 1) {
            // Ends an unfinished line of the previous try; the heading's own leading line end then
            // leaves an empty line between the tries.
            if (!text.empty() && !text.ends_with('\n')) {
                text.push_back('\n');
            }
            text += fmt::format("\n---- {} stdout (try {}) ----\n", test.entry->name, number);
        }
        // A try over its time limit gets the fixed message directly, without asking failure_note.
        text += std::holds_alternative<OverCriticalTime>(result)
                    ? with_note(output, over_critical_time_message)
                    : output_of_failure(output, result);
    };
    for (std::size_t i = 0; i < test.earlier_tries.size(); ++i) {
        add_try(i + 1, test.earlier_tries[i].output, test.earlier_tries[i].result);
    }
    // The last try is held by the test itself, not by earlier_tries, so it is added after the
    // loop.
    add_try(try_number(test), test.output, test.result);
    return text;
}

// "\nflaky:\n", then "    {name} ({tries} tries): {first line}" for each test, sorted byte-wise.
std::string flaky_section(std::vector<FlakyTest> tests) {
    // Sorts the parameter's copy, which leaves the caller's list in finishing order.
    std::ranges::sort(tests, {}, &FlakyTest::name);
    std::string text = "\nflaky:\n";
    for (const FlakyTest& test : tests) {
        text += fmt::format("    {} ({} tries)", test.name, test.tries);
        if (!test.first_failure.empty()) {
            text.append(": ").append(test.first_failure);
        }
        text += "\n";
    }
    return text;
}

// "\n{title}:\n", the non-empty outputs under "---- {name} stdout ----", "\n{title}:\n" and
// the names sorted byte-wise.
std::string section(std::string_view title, std::span<const NamedOutput> tests) {
    std::string text = fmt::format("\n{}:\n", title);
    // Without any output the extra empty line is left out too, and the second title with the names
    // follows directly.
    const bool any_output =
        std::ranges::any_of(tests, [](const NamedOutput& t) { return !t.output.empty(); });
    if (any_output) {
        text += "\n";
        for (const NamedOutput& test : tests) {
            if (!test.output.empty()) {
                // Captured output can hold any bytes, so it is repaired here, as it enters the
                // report.
                text += fmt::format("---- {} stdout ----\n{}\n", test.name,
                                    replace_invalid_utf8(test.output));
            }
        }
    }
    text += fmt::format("\n{}:\n", title);
    std::vector<std::string_view> names;
    names.reserve(tests.size());
    for (const NamedOutput& test : tests) {
        names.push_back(test.name);
    }
    std::ranges::sort(names);
    for (const std::string_view name : names) {
        text += fmt::format("    {}\n", name);
    }
    return text;
}

// "\ntest result: ok. 3 passed; ...; finished in 0.12s\n\n"
std::string summary_line(const RunState& state, bool colour) {
    const bool ok = !state.run_failed();
    const double seconds = std::chrono::duration<double>(state.elapsed).count();
    return fmt::format(
        "\ntest result: {}. {} passed; {} failed; {} ignored; {} measured; {} filtered out; "
        "finished in {:.2f}s\n\n",
        ok ? paint("ok", Colour::Green, colour) : paint("FAILED", Colour::Red, colour),
        state.passed, state.failed, state.ignored, state.measured, state.filtered_out, seconds);
}

}  // namespace

std::string paint(std::string_view text, Colour colour, bool enabled) {
    if (!enabled) {
        return std::string(text);
    }
    // The reset at the end keeps the colour from running on into the text that follows.
    std::string painted(escape(colour));
    painted.append(text).append(reset);
    return painted;
}

// A shuffled run names its seed, as in "running 1 test (shuffle seed: 7)", so that its order can
// be asked for again.
std::string run_start_line(const RunStart& start) {
    const std::string seed =
        start.shuffle_seed ? fmt::format(" (shuffle seed: {})", *start.shuffle_seed) : "";
    return fmt::format("\nrunning {} {}{}\n", start.test_count,
                       start.test_count == 1 ? "test" : "tests", seed);
}

std::string still_running_line(const TestEntry& test, std::chrono::seconds running_for) {
    return fmt::format("test {} has been running for over {} seconds\n", test.name,
                       running_for.count());
}

// The order decides when several apply: an expected failure hides compile_fail, which in turn
// hides no_run.
std::optional<std::string_view> test_mode_label(const TestEntry& test) {
    if (!std::holds_alternative<NoExpectedFailure>(test.expected_failure)) {
        return expected_failure_label;
    }
    if (test.compile_fail) {
        return expected_build_failure_label;
    }
    if (test.no_run) {
        return build_only_label;
    }
    return std::nullopt;
}

std::string report_line_start(const TestEntry& test) {
    if (const auto label = test_mode_label(test)) {
        return fmt::format("test {} - {} ... ", test.name, *label);
    }
    return fmt::format("test {} ... ", test.name);
}

std::string result_text(const TestResult& result, bool colour) {
    // Must stay ahead of the general failure check, which would otherwise be free to claim the
    // result and lose the suffix.
    if (std::holds_alternative<OverCriticalTime>(result)) {
        return paint("FAILED", Colour::Red, colour) + " (time limit exceeded)";
    }
    if (is_failure(result)) {
        return paint("FAILED", Colour::Red, colour);
    }
    if (is_ignored(result)) {
        std::string text = paint("ignored", Colour::Yellow, colour);
        if (const auto message = ignore_message(result)) {
            text.append(", ").append(*message);
        }
        return text;
    }
    return paint("ok", Colour::Green, colour);
}

// 12 milliseconds give "0.012". The JSON report writes this text unquoted, so it must remain a
// plain number without a unit.
std::string seconds_text(std::chrono::nanoseconds duration) {
    return fmt::format("{:.3f}", std::chrono::duration<double>(duration).count());
}

std::string time_suffix(const CompletedTest& test,
                        const std::optional<TimeReportThresholds>& thresholds, bool colour) {
    if (!thresholds || is_ignored(test.result)) {
        return "";
    }
    const std::string text = fmt::format("<{}s>", seconds_text(test.duration));
    // The thresholds are those of the test's kind, so equal durations can be coloured differently.
    // The leading space stays outside the colour codes.
    switch (time_class(test.duration, thresholds_for(*thresholds, test.entry->kind))) {
        case TimeClass::Normal: return fmt::format(" {}", text);
        case TimeClass::OverWarn: return fmt::format(" {}", paint(text, Colour::Yellow, colour));
        case TimeClass::OverCritical: return fmt::format(" {}", paint(text, Colour::Red, colour));
    }
    return fmt::format(" {}", text);
}

std::string list_text(std::span<const SelectedTest> tests) {
    std::string text;
    for (const SelectedTest& test : tests) {
        text += fmt::format("{}: test\n", test.entry->name);
    }
    if (!tests.empty()) {
        text += "\n";
    }
    // The benchmark count is fixed at 0, so a list of two tests ends with "2 tests, 0 benchmarks".
    text += fmt::format("{}, {}\n", count_of(tests.size(), "test"), count_of(0, "benchmark"));
    return text;
}

// Files a finished test under the end section it belongs to. The time limit is checked before
// other failures so that a test lands in just one of the two failure lists, and an ignored test is
// not kept at all. Names are stored as views, so the text behind them must live until text() has
// run.
void EndSections::record(const CompletedTest& test) {
    if (std::holds_alternative<OverCriticalTime>(test.result)) {
        time_failures_.push_back({test.entry->name, failure_output(test)});
    } else if (is_failure(test.result)) {
        failures_.push_back({test.entry->name, failure_output(test)});
    } else if (!is_ignored(test.result)) {
        // A flaky test passed in the end, so with show_output it is listed as a success as well.
        if (is_flaky(test)) {
            const auto failure = first_failure(test);
            // The message is cut to one line and repaired here because flaky_section prints it as
            // it stands, whereas section() repairs the outputs it is given.
            flaky_.push_back({test.entry->name, try_number(test),
                              failure ? replace_invalid_utf8(first_line(failure->message)) : ""});
        }
        if (show_output_) {
            successes_.push_back({test.entry->name, test.output});
        }
    }
}

std::string EndSections::text(const RunState& state, bool colour) const {
    std::string text;
    // With show_output the successes section appears even when it is empty; the other sections
    // need at least one test.
    if (show_output_) {
        text += section("successes", successes_);
    }
    if (!failures_.empty()) {
        text += section("failures", failures_);
    }
    if (!time_failures_.empty()) {
        text += section("failures (time limit exceeded)", time_failures_);
    }
    if (!flaky_.empty()) {
        text += flaky_section(flaky_);
    }
    text += summary_line(state, colour);
    return text;
}

WriteResult ConsoleReporterBase::deprecation_warning(std::string_view warning, Activity activity) {
    return out().write(std::string(warning) + (activity == Activity::Listing ? "\n" : ""));
}

WriteResult ConsoleReporterBase::run_started(const RunStart& start) {
    // Both values are kept for the derived reports, which read them through one_thread() and
    // test_count(); until this call they are false and 0.
    one_thread_ = start.thread_count == 1;
    test_count_ = start.test_count;
    return out().write(run_start_line(start));
}

WriteResult ConsoleReporterBase::run_finished(const RunState& state) {
    return out().write(sections_.text(state, options().colour));
}

}  // namespace quor_harness
