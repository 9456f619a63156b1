#pragma once
// The terse report (-q): one character per test, rows closed by " {done}/{total}", and a line
// of its own for each failed test, which carries its time when times are reported.

#include <cstddef>

#include "quor-harness/src/output_sink.hpp"
#include "quor-harness/src/report_options.hpp"
#include "quor-harness/src/reporter.hpp"

namespace quor_harness {

inline constexpr std::size_t terse_row_length = 87;

class TerseReporter final : public Reporter {
public:
    TerseReporter(OutputSink& out, ReportOptions options)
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
    std::size_t row_length_ = 0;
    std::size_t reported_ = 0;  // tests reported so far
    std::size_t total_ = 0;     // tests selected

    // Closes a row that has characters with its progress text, before a line of its own.
    [[nodiscard]] std::string close_row();
};

}  // namespace quor_harness
