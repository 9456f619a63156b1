#pragma once
// The default report: one line per test, "test {name} ... {result}".

#include "quor-harness/src/output_sink.hpp"
#include "quor-harness/src/reporter.hpp"

namespace quor_harness {

class PrettyReporter final : public Reporter {
public:
    PrettyReporter(OutputSink& out, bool colour, bool show_output)
        : out_(out), colour_(colour), show_output_(show_output) {}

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
    bool colour_;
    bool show_output_;
    // With one thread a line is begun when its test starts; otherwise it is written whole.
    bool one_thread_ = true;
};

// "ok", "FAILED", "ignored" or "ignored, {message}", coloured when asked.
[[nodiscard]] std::string result_text(const TestResult& result, bool colour);

}  // namespace quor_harness
