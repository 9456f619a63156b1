#pragma once
// The events of a run, as every report receives them. The runner emits them and knows nothing
// of any format: each report decides what an event means for it. A format is one class behind
// the factory (report_formats.hpp), usually built on ReporterBase.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quor/harness/io_error.hpp"
#include "quor/harness/output_sink.hpp"
#include "registry/selection.hpp"
#include "settings/time_report_thresholds.hpp"
#include "verdict/result.hpp"
#include "verdict/run_state.hpp"

namespace quor_harness {

struct RunStart {
    std::size_t test_count;
    std::size_t thread_count;
    std::optional<std::uint64_t> shuffle_seed;
};

// What the harness goes on to do once the command line is accepted.
enum class Activity { Listing, Running };

class Reporter {
public:
    virtual ~Reporter() = default;

    // Once the command line is accepted, before anything is listed or run.
    [[nodiscard]] virtual WriteResult deprecation_warning(std::string_view warning,
                                                          Activity activity) = 0;
    // --list: the selected tests instead of a run.
    [[nodiscard]] virtual WriteResult list_tests(std::span<const SelectedTest> tests) = 0;

    [[nodiscard]] virtual WriteResult run_started(const RunStart& start) = 0;
    // Each test, just before it starts (ignored ones too, just before they are reported).
    [[nodiscard]] virtual WriteResult test_started(const TestEntry& test) = 0;
    // A test has been running for longer than the warning threshold.
    [[nodiscard]] virtual WriteResult test_still_running(const TestEntry& test,
                                                         std::chrono::seconds running_for) = 0;
    // A try of `test` failed (its earlier tries are in it), and the test runs again
    // (QUOR_TEST_RETRIES): the test is not finished, and `state` does not count it.
    [[nodiscard]] virtual WriteResult try_failed(const CompletedTest& test) = 0;
    // `state` already counts `test`.
    [[nodiscard]] virtual WriteResult test_finished(const CompletedTest& test,
                                                    const RunState& state) = 0;
    [[nodiscard]] virtual WriteResult run_finished(const RunState& state) = 0;
};

struct ReportStreams {
    OutputSink& out;  // the report
    OutputSink& err;  // what must not mix with it
};

// What every report format is told besides the events of the run.
struct ReportOptions {
    bool colour = false;
    bool show_output = false;
    // With --report-time: each test's run time is shown, judged against these thresholds.
    std::optional<TimeReportThresholds> report_time_thresholds = std::nullopt;
    // The name the junit report gives the suite: the program's file name.
    std::string suite_name = "tests";
    // QUOR_TEST_RETRIES: tests that fail run again, and the json report numbers each try.
    bool retries = false;
};

// A report written beside the run's own, from the finished tests and the run's end alone (the log
// file, the workflow commands, the step summary): every other event ignored.
class SideReporter : public Reporter {
public:
    [[nodiscard]] WriteResult deprecation_warning(std::string_view, Activity) override {
        return {};
    }
    [[nodiscard]] WriteResult list_tests(std::span<const SelectedTest>) override { return {}; }
    [[nodiscard]] WriteResult run_started(const RunStart&) override { return {}; }
    [[nodiscard]] WriteResult test_started(const TestEntry&) override { return {}; }
    [[nodiscard]] WriteResult test_still_running(const TestEntry&, std::chrono::seconds) override {
        return {};
    }
    [[nodiscard]] WriteResult try_failed(const CompletedTest&) override { return {}; }
};

// Every event ignored, but for the list, which is the plain list of names on the report's
// stream; a format overrides what it shows.
class ReporterBase : public Reporter {
public:
    ReporterBase(ReportStreams streams, ReportOptions options)
        : streams_(streams), options_(std::move(options)) {}

    [[nodiscard]] WriteResult deprecation_warning(std::string_view, Activity) override {
        return {};
    }
    [[nodiscard]] WriteResult list_tests(std::span<const SelectedTest> tests) override;
    [[nodiscard]] WriteResult run_started(const RunStart&) override { return {}; }
    [[nodiscard]] WriteResult test_started(const TestEntry&) override { return {}; }
    [[nodiscard]] WriteResult test_still_running(const TestEntry&, std::chrono::seconds) override {
        return {};
    }
    [[nodiscard]] WriteResult try_failed(const CompletedTest&) override { return {}; }
    [[nodiscard]] WriteResult test_finished(const CompletedTest&, const RunState&) override {
        return {};
    }
    [[nodiscard]] WriteResult run_finished(const RunState&) override { return {}; }

protected:
    [[nodiscard]] OutputSink& out() const { return streams_.out; }
    [[nodiscard]] OutputSink& err() const { return streams_.err; }
    [[nodiscard]] const ReportOptions& options() const { return options_; }

private:
    ReportStreams streams_;
    ReportOptions options_;
};

}  // namespace quor_harness
