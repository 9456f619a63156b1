#pragma once
// The texts of the console reports (pretty and terse): colours, the start line, report lines
// and result words, run times, the list, and the end sections with the summary.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/reporter.hpp"

namespace quor_harness {

// ---- Colour

enum class Colour { Green, Red, Yellow };

// `text` in `colour` (ANSI) when `enabled`, else `text` unchanged.
[[nodiscard]] std::string paint(std::string_view text, Colour colour, bool enabled);

// ---- Lines of a run

// "\nrunning {n} test(s){seed}\n"
[[nodiscard]] std::string run_start_line(const RunStart& start);

// "test {name} has been running for over {seconds} seconds\n"
[[nodiscard]] std::string still_running_line(const TestEntry& test,
                                             std::chrono::seconds running_for);

inline constexpr std::string_view expected_failure_label = "must fail";
inline constexpr std::string_view expected_build_failure_label = "must fail to build";
inline constexpr std::string_view build_only_label = "build only";

// The label of a test that passes only by failing ("must fail") or is only built.
[[nodiscard]] std::optional<std::string_view> test_mode_label(const TestEntry& test);

// "test {name} ... ", or "test {name} - {mode} ... " for a test with a mode label.
[[nodiscard]] std::string report_line_start(const TestEntry& test);

// "ok", "FAILED", "FAILED (time limit exceeded)", "ignored" or "ignored, {message}", coloured
// when asked.
[[nodiscard]] std::string result_text(const TestResult& result, bool colour);

// ---- Times

// Seconds with three decimals: "0.012".
[[nodiscard]] std::string seconds_text(std::chrono::nanoseconds duration);

// " <0.012s>" for a test that ran, yellow over its warning threshold and red over its critical
// one when colouring is on; empty for an ignored test or when times are not reported.
[[nodiscard]] std::string time_suffix(const CompletedTest& test,
                                      const std::optional<TimeReportThresholds>& thresholds,
                                      bool colour);

// ---- The list

// "{name}: test" per test, an empty line when there was any, "{t}, {b}".
[[nodiscard]] std::string list_text(std::span<const SelectedTest> tests);

// ---- The end of a run

struct NamedOutput {
    std::string_view name;
    std::string output;
};

// A test that passed on a retry, as the end of the report lists it.
struct FlakyTest {
    std::string_view name;
    std::size_t tries;
    std::string first_failure;  // the first line of its first try's failure
};

// The tests of the end sections, in the order they finished, with their captured output (and,
// for a failure the output does not explain, the harness's note under it; for a test that ran
// again, each try's output in turn), and the tests that passed on a retry.
class EndSections {
public:
    // Successes are kept, and shown, only with `show_output`.
    explicit EndSections(bool show_output) : show_output_(show_output) {}

    void record(const CompletedTest& test);

    // The sections (the successes; the failures, then those over their time limit, then the
    // flaky tests, when there are any) and the summary line.
    [[nodiscard]] std::string text(const RunState& state, bool colour) const;

private:
    bool show_output_;
    std::vector<NamedOutput> successes_;
    std::vector<NamedOutput> failures_;
    std::vector<NamedOutput> time_failures_;
    std::vector<FlakyTest> flaky_;
};

// ---- What the two console reports share

// The pretty and terse reports: the warning on the report's own stream (on a line of its own
// before a list; a run's first line begins with a line end of its own), the start line, and the
// end sections and summary.
class ConsoleReporterBase : public ReporterBase {
public:
    using ReporterBase::ReporterBase;

    WriteResult deprecation_warning(std::string_view warning, Activity activity) override;
    WriteResult run_started(const RunStart& start) override;
    WriteResult run_finished(const RunState& state) override;

protected:
    [[nodiscard]] bool one_thread() const { return one_thread_; }
    [[nodiscard]] std::size_t test_count() const { return test_count_; }
    // Keeps the test for the end sections.
    void record(const CompletedTest& test) { sections_.record(test); }

private:
    bool one_thread_ = false;
    std::size_t test_count_ = 0;
    EndSections sections_{options().show_output};
};

}  // namespace quor_harness
