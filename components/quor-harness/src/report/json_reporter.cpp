/*
 * Reports a list or a run as JSON Lines, with one object per event, told apart by the "type" and
 * "event" fields. A run goes from run_started through the events of its tests to run_finished, and
 * between these calls the reporter itself remembers only whether there is a single thread. Failed
 * tests and failed tries share one layout. Several fields depend on an option or on a property of
 * the test and are left out when it is absent, so a reader must not expect them on each line.
 */
#include "report/json_reporter.hpp"

#include <cstdint>
#include <type_traits>

#include "quor/runtime/error.hpp"
#include "report/console_text.hpp"
#include "report/json_line.hpp"

namespace quor_harness {
namespace {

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
                // Stops the build if the variant gains another alternative, which would otherwise
                // be treated as one with a text.
                static_assert(std::is_same_v<E, FailureContaining>);
                return "{\"containing\":" + json_string(e.text) + "}";
            }
        },
        expected);
}

std::string discovered_line(const TestEntry& test) {
    JsonLine line;
    line.text("type", "test").text("event", "discovered").text("name", test.name);
    line.boolean("ignore", test.ignore);
    // This field is written either way, as null without a message, unlike the optional fields at
    // the end of the line.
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
    // Only where the test has one: the list of every other test stays as it was.
    if (test.time_limit) {
        // The number is the bare tick count of the limit's own duration type; the line does not
        // name the unit.
        line.number("time_limit", static_cast<std::uint64_t>(test.time_limit->count()));
    }
    // Written only when true, so a missing field means that the test is not exclusive.
    if (test.exclusive) {
        line.boolean("exclusive", true);
    }
    return line.line();
}

// The json and junit reports keep standard output fit for their parsers: the warning goes to
// standard error instead, on a line of its own.
class JsonReporter final : public ReporterBase {
public:
    using ReporterBase::ReporterBase;

    // The activity is ignored: a listing and a run both get the line end here, whereas the console
    // reports add it only for a listing.
    WriteResult deprecation_warning(std::string_view warning, Activity) override {
        return err().write(std::string(warning) + "\n");
    }

    // Gathers the whole list and writes it at once. The closing line with the totals comes even
    // when no test was selected, so a reader can tell an empty list from one cut short.
    WriteResult list_tests(std::span<const SelectedTest> tests) override {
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
        return out().write(text);
    }

    WriteResult run_started(const RunStart& start) override {
        // Has to be set before the first test_still_running call, which reads it to decide whether
        // to write.
        one_thread_ = start.thread_count == 1;
        JsonLine line;
        line.text("type", "run").text("event", "started").number("test_count", start.test_count);
        // Present only in a shuffled run, where it is the value needed to repeat the order.
        if (start.shuffle_seed) {
            line.number("shuffle_seed", *start.shuffle_seed);
        }
        return out().write(line.line());
    }

    WriteResult test_started(const TestEntry& test) override {
        return out().write(JsonLine()
                               .text("type", "test")
                               .text("event", "started")
                               .text("name", test.name)
                               .line());
    }

    // Only with several threads, as with the pretty report.
    WriteResult test_still_running(const TestEntry& test,
                                   std::chrono::seconds running_for) override {
        if (one_thread_) {
            return {};
        }
        // A count that does not fit an unsigned number, such as a negative one, is written as 0.
        return out().write(
            JsonLine()
                .text("type", "test")
                .text("event", "still_running")
                .text("name", test.name)
                .number("seconds",
                        quor_runtime::narrow<std::uint64_t>(running_for.count()).value_or(0))
                .line());
    }

    // Differs from a final failure only in the event name, which lets a reader avoid counting a
    // test that will run again.
    WriteResult try_failed(const CompletedTest& test) override {
        return out().write(failure_line(test, "try_failed"));
    }

    // Takes failures first, then ignored tests, and treats what remains as passed. The running
    // totals are not used, since run_finished reports them.
    WriteResult test_finished(const CompletedTest& test, const RunState&) override {
        if (is_failure(test.result)) {
            return out().write(failure_line(test, "failed"));
        }
        JsonLine line;
        line.text("type", "test");
        const std::string_view name = test.entry->name;
        // Returns early, so an ignored test has no output, try or time fields.
        if (is_ignored(test.result)) {
            line.text("event", "ignored").text("name", name);
            if (const auto message = ignore_message(test.result)) {
                line.text("message", *message);
            }
            return out().write(line.line());
        }
        line.text("event", "ok").text("name", name);
        // A passed test shows its output only on request, whereas failure_line includes it in any
        // case.
        if (options().show_output) {
            line.text("output", test.output);
        }
        // Without retries the two fields are left out rather than written as 1 and false.
        if (options().retries) {
            line.number("try", try_number(test)).boolean("flaky", is_flaky(test));
        }
        add_time(line, test);
        return out().write(line.line());
    }

    WriteResult run_finished(const RunState& state) override {
        JsonLine line;
        line.text("type", "run")
            .text("event", state.run_failed() ? "failed" : "ok")
            .number("passed", state.passed)
            .number("failed", state.failed)
            .number("ignored", state.ignored)
            .number("measured", state.measured)
            .number("filtered_out", state.filtered_out);
        if (options().retries) {
            line.number("flaky", state.flaky);
        }
        // The run's time is written whatever the options, while the time of a single test depends
        // on the thresholds being set.
        return out().write(line.raw("time", seconds_text(state.elapsed)).line());
    }

private:
    // A failed test, or a failed try after which the test runs again.
    std::string failure_line(const CompletedTest& test, std::string_view event) const {
        JsonLine line;
        line.text("type", "test")
            .text("event", event)
            .text("name", test.entry->name)
            .text("output", test.output);
        // The note has a field of its own here and "output" stays as captured; the console reports
        // append the note to the output instead.
        if (const auto note = failure_note(test.result)) {
            line.text("message", *note);
        }
        // Sets a failure by time limit apart from others, since the event name is the same for
        // both.
        if (std::holds_alternative<OverCriticalTime>(test.result)) {
            line.text("reason", "time limit exceeded");
        }
        if (options().retries) {
            line.number("try", try_number(test));
        }
        add_time(line, test);
        return line.line();
    }

    // The thresholds serve only as a switch here: the time is written without a warning or
    // critical class. It goes in through raw() because text such as 0.012 is already a JSON
    // number, and text() would put it in quotes.
    void add_time(JsonLine& line, const CompletedTest& test) const {
        if (options().report_time_thresholds) {
            line.raw("time", seconds_text(test.duration));
        }
    }

    bool one_thread_ = false;
};

}  // namespace

std::unique_ptr<Reporter> make_json_reporter(ReportStreams streams, ReportOptions options) {
    return std::make_unique<JsonReporter>(streams, std::move(options));
}

}  // namespace quor_harness
