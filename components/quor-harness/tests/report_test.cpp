// Whole reports of the fixture registry, compared exactly with the time figures, thread ids and
// source positions masked.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"

namespace {

using quor_harness_testing::baseline;
using quor_harness_testing::masked;
using quor_harness_testing::run_in_process;
using quor_harness_testing::RunRequest;

// An environment given to run() replaces the default map whole, so a caller that passes its own
// also loses QUOR_TEST_THREADS=1 and must set the thread count some other way, as Capture does
// with --test-threads=1. One thread keeps the order of the test lines fixed, which an exact
// comparison needs.
class Report : public testing::Test {
protected:
    // Runs before the first test of the suite, and again for Capture, a suite of its own that
    // inherits it.
    static void SetUpTestSuite() { quor_harness_testing::consume_backtrace_note(); }

    static quor_harness_testing::HarnessRun run(
        std::vector<std::string> arguments,
        std::map<std::string, std::string, std::less<>> environment = {
            {"QUOR_TEST_THREADS", "1"}}) {
        return run_in_process(quor_harness_fixture::fixture_registry(),
                              {.arguments = std::move(arguments), .environment = environment});
    }
};

TEST_F(Report, PrettyShowsEveryOutcome) {
    const auto result = run({"--skip", "slow"});
    // Masked once, so that the comparison and baseline() work on the same text.
    const auto out = masked(result.out);
    EXPECT_EQ(out, baseline("report/every_outcome.pretty.txt", out));
    EXPECT_EQ(result.err, "");
    // What the test bodies wrote past the capture, apart from the harness's own streams in out and
    // err; empty here because capture is on.
    EXPECT_EQ(result.printed, "");
    EXPECT_EQ(result.status, 101);
}

TEST_F(Report, TerseShowsEveryOutcome) {
    const auto result = run({"--skip", "slow", "-q"});
    const auto out = masked(result.out);
    EXPECT_EQ(out, baseline("report/every_outcome.terse.txt", out));
    EXPECT_EQ(result.status, 101);
}

TEST_F(Report, FormatOverridesQuiet) {
    // The two runs ask for opposite formats: here -q alone would give the terse report, and
    // --format has to win. They also cover both spellings of the option, as two arguments and
    // joined with "=".
    const auto pretty = run({"-q", "--format", "pretty", "--exact", "fixture::passes"});
    EXPECT_EQ(masked(pretty.out),
              quor_harness_testing::baseline("report/format_overrides_quiet.pretty.txt",
                                             masked(pretty.out)));
    const auto terse = run({"--format=terse", "--exact", "fixture::passes"});
    EXPECT_EQ(masked(terse.out), quor_harness_testing::baseline(
                                     "report/format_overrides_quiet.terse.txt", masked(terse.out)));
}

TEST_F(Report, ShowOutputAddsTheSuccessesSection) {
    // Three of these four pass, must_fail_and_fails among them because its failure is the expected
    // result, so the report holds successes beside a real failure.
    const auto result =
        run({"--show-output", "--exact", "fixture::prints_on_both_streams", "fixture::passes",
             "fixture::must_fail_and_fails", "fixture::error_value_fails"});
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline("report/show_output_adds_the_successes_section.txt",
                                             masked(result.out)));
}

TEST_F(Report, SectionWithoutAnyOutputListsOnlyTheNames) {
    const auto result = run({"--show-output", "--exact", "fixture::passes"});
    EXPECT_EQ(masked(result.out), quor_harness_testing::baseline(
                                      "report/section_without_any_output_lists_only_the_names.txt",
                                      masked(result.out)));
}

struct CaptureCase {
    std::vector<std::string> arguments;
    // nullopt leaves the variable unset, which is not the same as an empty value: unset keeps the
    // capture, "" switches it off.
    std::optional<std::string> no_capture_variable;
    bool captured;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter.
void PrintTo(const CaptureCase& c, std::ostream* os) {
    *os << quor_harness_testing::shown(c.arguments);
}

// WithParamInterface adds just the parameter; TestWithParam would bring in a second testing::Test
// beside the one from Report.
class Capture : public Report, public testing::WithParamInterface<CaptureCase> {};

TEST_P(Capture, OptionAliasAndVariableSwitchItOff) {
    const CaptureCase& c = GetParam();
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(),
                     {"--test-threads=1", "--exact", "fixture::prints_on_both_streams",
                      "fixture::error_value_fails"});
    std::map<std::string, std::string, std::less<>> environment;
    if (c.no_capture_variable) {
        environment.emplace("QUOR_TEST_NOCAPTURE", *c.no_capture_variable);
    }
    const auto result = run(arguments, environment);
    // Without capture there is nothing to replay, so the block is empty and the first "failures:"
    // is followed directly by a blank line and the list of names.
    const std::string failure_block =
        c.captured
            ? "\n---- fixture::error_value_fails stdout ----\nError: the tile count was 7\n\n"
            : "";
    // The newline right after R"( is part of the expected text. The tests are reported by name,
    // not in the order of the arguments, and 2 run plus 11 filtered out make the registry's 13.
    EXPECT_EQ(masked(result.out), R"(
running 2 tests
test fixture::error_value_fails ... FAILED
test fixture::prints_on_both_streams ... ok

failures:
)" + failure_block + R"(
failures:
    fixture::error_value_fails

test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 11 filtered out; finished in X.XXs

)");
    // With one thread the failing test runs first, so its error line comes before the other test's
    // two. When captured, the passing test's output shows up neither here nor in the report, as
    // --show-output is not given.
    EXPECT_EQ(
        result.printed,
        c.captured ? "" : "Error: the tile count was 7\nto standard output\nto standard error\n");
}

// For the variable, "1" and the empty string switch the capture off, while "0" leaves it on.
INSTANTIATE_TEST_SUITE_P(Report, Capture,
                         testing::Values(CaptureCase{{}, std::nullopt, true},
                                         CaptureCase{{"--no-capture"}, std::nullopt, false},
                                         CaptureCase{{"--nocapture"}, std::nullopt, false},
                                         CaptureCase{
                                             {"--no-capture", "--nocapture"}, std::nullopt, false},
                                         CaptureCase{{}, "1", false}, CaptureCase{{}, "", false},
                                         CaptureCase{{}, "0", true}));

TEST_F(Report, TwoThreadsReportInCompletionOrderAndKeepTheFailure) {
    const auto result =
        run({"--test-threads", "2", "--exact", "fixture::error_value_fails", "fixture::passes",
             "fixture::must_fail_and_fails", "fixture::prints_on_both_streams"});
    const std::string out = masked(result.out);
    const std::string head = "\nrunning 4 tests\n";
    // Starts with the blank line after the test lines; the newline that ends the last test line
    // stays in the middle part.
    const std::string tail = R"(
failures:

---- fixture::error_value_fails stdout ----
Error: the tile count was 7


failures:
    fixture::error_value_fails

test result: FAILED. 3 passed; 1 failed; 0 ignored; 0 measured; 9 filtered out; finished in X.XXs

)";
    // These must stop the test on failure: the middle is cut out by subtracting both lengths from
    // the unsigned size, which would wrap around on a shorter report.
    ASSERT_TRUE(out.starts_with(head)) << out;
    ASSERT_TRUE(out.ends_with(tail)) << out;
    std::istringstream lines(out.substr(head.size(), out.size() - head.size() - tail.size()));
    std::vector<std::string> test_lines;
    for (std::string line; std::getline(lines, line);) {
        test_lines.push_back(line);
    }
    // Two threads may finish the tests in any order, so the lines are compared as a sorted list,
    // while head and tail are compared as they stand.
    std::ranges::sort(test_lines);
    EXPECT_EQ(test_lines, (std::vector<std::string>{
                              "test fixture::error_value_fails ... FAILED",
                              "test fixture::must_fail_and_fails - must fail ... ok",
                              "test fixture::passes ... ok",
                              "test fixture::prints_on_both_streams ... ok",
                          }));
    EXPECT_EQ(result.status, 101);
}

TEST_F(Report, ASlowTestIsAnnouncedWhenSeveralThreadsRun) {
    // Calls run_in_process directly because run() takes no limits. The lines are not sorted here,
    // so the comparison relies on fixture::passes finishing before fixture::slow.
    const auto result = run_in_process(
        quor_harness_fixture::fixture_registry(),
        {.arguments = {"--test-threads", "2", "--exact", "fixture::slow", "fixture::passes"},
         .limits = {.still_running_after = std::chrono::milliseconds(1000)}});
    EXPECT_EQ(
        masked(result.out),
        quor_harness_testing::baseline(
            "report/a_slow_test_is_announced_when_several_threads_run.txt", masked(result.out)));
}

// The limit is 200 ms against 1000 ms in the test above, so a test slow enough to be announced
// there is past this one too, and the thread count is what makes the difference.
TEST_F(Report, ASlowTestIsNotAnnouncedWithOneThread) {
    const auto result =
        run_in_process(quor_harness_fixture::fixture_registry(),
                       {.arguments = {"--test-threads", "1", "--exact", "fixture::slow"},
                        .limits = {.still_running_after = std::chrono::milliseconds(200)}});
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline(
                  "report/a_slow_test_is_not_announced_with_one_thread.txt", masked(result.out)));
}

}  // namespace
