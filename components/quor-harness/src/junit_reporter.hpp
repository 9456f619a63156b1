#pragma once
// The junit report: one XML document on standard output when the run ends, in the JUnit format
// that test-result tools read: a "testsuites" root holding one "testsuite" with a "testcase" per
// test that ran or was ignored.

#include <chrono>
#include <string>

#include "quor-harness/src/output_sink.hpp"
#include "quor-harness/src/report_options.hpp"
#include "quor-harness/src/reporter.hpp"

namespace quor_harness {

class JunitReporter final : public Reporter {
public:
    JunitReporter(OutputSink& out, ReportOptions options)
        : out_(out), options_(std::move(options)) {}

    // A list is not a run: it is the plain list.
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
    std::chrono::system_clock::time_point started_;
    std::string test_cases_;
    std::string system_out_;
};

// "a::b::c" is the function "c" of the module path "a::b" (empty for a name without "::").
struct SplitName {
    std::string_view module_path;
    std::string_view function;
};
[[nodiscard]] SplitName split_name(std::string_view full_name);

}  // namespace quor_harness
