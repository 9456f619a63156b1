#pragma once
// The json report: one JSON object per line, written as each event happens. The events and
// their fields are described in docs/json-report.md.

#include "quor-harness/src/output_sink.hpp"
#include "quor-harness/src/report_options.hpp"
#include "quor-harness/src/reporter.hpp"

namespace quor_harness {

class JsonReporter final : public Reporter {
public:
    JsonReporter(OutputSink& out, ReportOptions options)
        : out_(out), options_(std::move(options)) {}

    [[nodiscard]] WriteResult list_tests(std::span<const SelectedTest> tests) override;
    [[nodiscard]] WriteResult run_started(const RunStart& start) override;
    [[nodiscard]] WriteResult test_started(const TestEntry& test) override;
    [[nodiscard]] WriteResult test_still_running(const TestEntry& test,
                                                 std::chrono::seconds running_for) override;
    [[nodiscard]] WriteResult test_finished(const CompletedTest& test,
                                            const RunState& state) override;
    [[nodiscard]] WriteResult run_finished(const RunState& state) override;

private:
    OutputSink& out_;
    ReportOptions options_;
};

}  // namespace quor_harness
