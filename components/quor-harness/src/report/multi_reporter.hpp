#pragma once
// A fan-out reporter: one reporter of the run that hands every event on to several others, so
// that one run can be reported in more than one form at once (the console's format, the log
// file, the junit report of the XML output file).

#include <memory>
#include <vector>

#include "report/reporter.hpp"

namespace quor_harness {

class MultiReporter final : public Reporter {
public:
    // Events reach the reporters in the order they were added.
    void add(std::unique_ptr<Reporter> reporter);

    // An event goes on to the next reporter only while writing succeeds; the first error is
    // returned (and the run stops writing).
    [[nodiscard]] WriteResult deprecation_warning(std::string_view warning,
                                                  Activity activity) override;
    [[nodiscard]] WriteResult list_tests(std::span<const SelectedTest> tests) override;
    [[nodiscard]] WriteResult run_started(const RunStart& start) override;
    [[nodiscard]] WriteResult test_started(const TestEntry& test) override;
    [[nodiscard]] WriteResult test_still_running(const TestEntry& test,
                                                 std::chrono::seconds running_for) override;
    [[nodiscard]] WriteResult try_failed(const CompletedTest& test) override;
    [[nodiscard]] WriteResult test_finished(const CompletedTest& test,
                                            const RunState& state) override;
    [[nodiscard]] WriteResult run_finished(const RunState& state) override;

private:
    template <typename Event>
    WriteResult to_each(Event event);

    std::vector<std::unique_ptr<Reporter>> reporters_;
};

}  // namespace quor_harness
