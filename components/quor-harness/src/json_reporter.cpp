/*
 * Turns the harness's events into JSON objects and writes them to the sink as they happen. Listing
 * tests gives one "discovered" object per test and a closing count; a run gives objects for its
 * start, for each test's start, progress and end, and for its totals. The reporter keeps no state
 * between events, so each object is built from the arguments of its call and the options alone.
 * The sink's result is handed back to the caller, which learns there of a failed write.
 */
#include "quor-harness/src/json_reporter.hpp"

#include <type_traits>

#include "quor-harness/src/json_line.hpp"
#include "quor-harness/src/time_report.hpp"
#include "quor-runtime/src/error.hpp"

namespace quor_harness {
namespace {

// The switch has no default, so that a compiler can warn of a kind without a name; the return
// after it serves a value outside the enumerators.
std::string_view kind_name(TestKind kind) {
    switch (kind) {
        case TestKind::Unit: return "unit";
        case TestKind::Integration: return "integration";
        case TestKind::Documentation: return "documentation";
        case TestKind::Unspecified: return "unspecified";
    }
    return "unspecified";
}

// null, {"containing":null} (any failure) or {"containing":"text"}.
std::string expected_failure_json(const ExpectedFailure& expected) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, NoExpectedFailure>) {
                return "null";
            } else if constexpr (std::is_same_v<E, AnyFailure>) {
                return "{\"containing\":null}";
            } else {
                // A new alternative of ExpectedFailure stops the build here instead of being
                // written as a text to contain.
                static_assert(std::is_same_v<E, FailureContaining>);
                return "{\"containing\":" + json_string(e.text) + "}";
            }
        },
        expected);
}

// The object that lists one test. Its fields are the same for every test: a missing ignore message
// is written as null, not left out, so a reader can tell "ignored without a reason" (ignore true,
// message null) from "not ignored" by the ignore field alone.
std::string discovered_line(const TestEntry& test) {
    JsonLine line;
    line.text("type", "test").text("event", "discovered").text("name", test.name);
    line.boolean("ignore", test.ignore);
    if (test.ignore_message) {
        line.text("ignore_message", *test.ignore_message);
    } else {
        line.null("ignore_message");
    }
    line.text("source_path", test.source_path)
        .number("start_line", test.start_line)
        .number("start_col", test.start_col)
        .number("end_line", test.end_line)
        .number("end_col", test.end_col)
        .raw("expected_failure", expected_failure_json(test.expected_failure))
        .boolean("compile_fail", test.compile_fail)
        .boolean("no_run", test.no_run)
        .text("kind", kind_name(test.kind));
    return line.line();
}

}  // namespace

// The whole list is gathered first and handed to the sink in one write. An empty list still gives
// the closing object, with "tests" 0; "benchmarks" is always 0.
WriteResult JsonReporter::list_tests(std::span<const SelectedTest> tests) {
    std::string text;
    for (const SelectedTest& test : tests) {
        text += discovered_line(*test.entry);
    }
    text += JsonLine()
                .text("type", "list")
                .text("event", "finished")
                .number("tests", tests.size())
                .number("benchmarks", 0)
                .line();
    return out_.write(text);
}

WriteResult JsonReporter::run_started(const RunStart& start) {
    JsonLine line;
    line.text("type", "run").text("event", "started").number("test_count", start.test_count);
    // The seed is present only when the run has one, so its absence tells a reader that no shuffle
    // seed was given.
    if (start.shuffle_seed) {
        line.number("shuffle_seed", *start.shuffle_seed);
    }
    return out_.write(line.line());
}

WriteResult JsonReporter::test_started(const TestEntry& test) {
    return out_.write(
        JsonLine().text("type", "test").text("event", "started").text("name", test.name).line());
}

WriteResult JsonReporter::test_still_running(const TestEntry& test,
                                             std::chrono::seconds running_for) {
    // The signed count of seconds is narrowed to the unsigned type that is written; where
    // narrowing yields no value, 0 stands in for it.
    return out_.write(JsonLine()
                          .text("type", "test")
                          .text("event", "still_running")
                          .text("name", test.name)
                          .number("seconds", quor_runtime::narrow<std::uint64_t>(
                                                 running_for.count())
                                                 .value_or(0))
                          .line());
}

// The type of the result picks the event and its fields. The three kinds of failure share the
// event "failed" and always carry the output; they differ in what follows it: nothing, a
// "message", or the "reason" that the time limit was exceeded.
WriteResult JsonReporter::test_finished(const CompletedTest& test, const RunState&) {
    JsonLine line;
    line.text("type", "test");
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Passed>) {
                line.text("event", "ok").text("name", test.entry->name);
                // The output of a passed test is written only on request, while a failed test's is
                // written whatever the option says.
                if (options_.show_output) {
                    line.text("output", test.output);
                }
            } else if constexpr (std::is_same_v<R, Failed>) {
                line.text("event", "failed").text("name", test.entry->name);
                line.text("output", test.output);
            } else if constexpr (std::is_same_v<R, FailedWithMessage>) {
                line.text("event", "failed").text("name", test.entry->name);
                line.text("output", test.output).text("message", r.message);
            } else if constexpr (std::is_same_v<R, TimeLimitExceeded>) {
                line.text("event", "failed").text("name", test.entry->name);
                line.text("output", test.output).text("reason", "time limit exceeded");
            } else {
                // A new kind of result must get a branch of its own: without one the build stops
                // here, rather than the test being reported as ignored.
                static_assert(std::is_same_v<R, Ignored>);
                line.text("event", "ignored").text("name", test.entry->name);
                if (r.message) {
                    line.text("message", *r.message);
                }
            }
        },
        test.result);
    // An ignored test did not run, so it gets no time even when times are asked for.
    if (options_.report_time && !std::holds_alternative<Ignored>(test.result)) {
        line.raw("time", seconds_text(test.duration));
    }
    return out_.write(line.line());
}

WriteResult JsonReporter::run_finished(const RunState& state) {
    // Failures alone decide the event: a run with 0 passed, 0 failed and 3 ignored is "ok". Unlike
    // a test's time, the run's is written whatever report_time says.
    return out_.write(JsonLine()
                          .text("type", "run")
                          .text("event", state.failed == 0 ? "ok" : "failed")
                          .number("passed", state.passed)
                          .number("failed", state.failed)
                          .number("ignored", state.ignored)
                          .number("measured", state.measured)
                          .number("filtered_out", state.filtered_out)
                          .raw("time", seconds_text(state.elapsed))
                          .line());
}

}  // namespace quor_harness
