#pragma once
// The default report: one line per test, "test {name} ... {result}".

#include "quor-harness/src/output_sink.hpp"
#include "quor-harness/src/report_options.hpp"
#include "quor-harness/src/reporter.hpp"

namespace quor_harness {

class PrettyReporter final : public Reporter {
public:
    PrettyReporter(OutputSink& out, ReportOptions options)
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
    // With one thread a line is begun when its test starts; otherwise it is written whole.
    bool one_thread_ = true;
};

}  // namespace quor_harness
