// Whole reports of the checks registry: comparisons that hold and fail, failures recorded and
// fatal, context under failures, tests that skip themselves; in every format, in the harness's
// process and each test in a process of its own, compared exactly with the time figures, thread
// ids and source positions masked.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "junit_support.hpp"
#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/checks_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"
#include "quor/harness/testing/text_pattern.hpp"
#include "quor/runtime/failure.hpp"

namespace {

using quor_harness_checks::checks_registry;
using quor_harness_testing::baseline;
using quor_harness_testing::masked;

class ChecksReport : public testing::Test {
protected:
    static void SetUpTestSuite() { quor_harness_testing::consume_backtrace_note(); }
};

TEST_F(ChecksReport, PrettyShowsEveryFailureInOrderAndEverySkip) {
    const auto result = quor_harness_testing::run_in_process(
        checks_registry(), {.arguments = {}, .environment = {{"QUOR_TEST_THREADS", "1"}}});
    const auto out = masked(result.out);
    EXPECT_EQ(out, baseline("checks/every_check.pretty.txt", out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.printed, "");
    EXPECT_EQ(result.status, 101);
}

// A test that passes, one whose failures are recorded before a fatal one, one with context, one
// that skips and one that skips after a failure.
const std::vector<std::string> some_checks = {
    "--exact",
    "checks::every_check_holds",
    "checks::soft_failures_then_a_fatal_one",
    "checks::context_is_shown_under_failures",
    "checks::skips_with_a_reason",
    "checks::skips_after_a_failed_check",
};

class ChecksInEveryFormat : public ChecksReport, public testing::WithParamInterface<std::string> {};

TEST_P(ChecksInEveryFormat, ShowRecordedFailuresFirstAndASkipAsAnIgnoredTest) {
    const std::string& format = GetParam();
    std::vector<std::string> arguments{"--format", format};
    arguments.insert(arguments.end(), some_checks.begin(), some_checks.end());
    const auto result = quor_harness_testing::unstable_run(checks_registry(), arguments);
    const auto out =
        format == "junit" ? junit_testing::masked_document(result.out) : masked(result.out);
    EXPECT_EQ(out, baseline(("checks/some_checks." + format + ".txt").c_str(), out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 101);
}

INSTANTIATE_TEST_SUITE_P(Formats, ChecksInEveryFormat,
                         testing::Values("pretty", "terse", "json", "junit"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

TEST_F(ChecksReport, RunOfSkipsAloneSucceeds) {
    const auto result = quor_harness_testing::run_in_process(
        checks_registry(),
        {.arguments = {"--test-threads", "1", "--exact", "checks::must_fail_but_skips",
                       "checks::skip_caught_by_the_test", "checks::skips_from_a_helper",
                       "checks::skips_with_a_reason", "checks::skips_without_a_reason"},
         .environment = {}});
    EXPECT_EQ(masked(result.out), R"(
running 5 tests
test checks::must_fail_but_skips - must fail ... ignored, no tile array on this machine
test checks::skip_caught_by_the_test ... ignored, no tile array on this machine
test checks::skips_from_a_helper ... ignored, needs a tile array, found 0 tiles
test checks::skips_with_a_reason ... ignored, no tile array on this machine
test checks::skips_without_a_reason ... ignored

test result: ok. 0 passed; 0 failed; 5 ignored; 0 measured; 15 filtered out; finished in X.XXs

)");
    EXPECT_EQ(result.status, 0);
}

TEST_F(ChecksReport, LogFileShowsASkipAsAnIgnoredTestWithItsReason) {
    const auto log = std::filesystem::path(testing::TempDir()) / "quor-checks-report.log";
    const auto result = quor_harness_testing::run_in_process(
        checks_registry(),
        {.arguments = {"--test-threads", "1", "--logfile", log.string(), "--exact",
                       "checks::every_check_holds", "checks::skips_with_a_reason",
                       "checks::skips_without_a_reason", "checks::skips_after_a_failed_check"},
         .environment = {}});
    std::ostringstream text;
    text << std::ifstream(log).rdbuf();
    EXPECT_EQ(text.str(),
              "ok checks::every_check_holds\n"
              "failed checks::skips_after_a_failed_check\n"
              "ignored: no tile array on this machine checks::skips_with_a_reason\n"
              "ignored checks::skips_without_a_reason\n");
    EXPECT_EQ(result.status, 101);
    std::filesystem::remove(log);
}

// In a process of its own a test checks, records, fails and skips as in the harness's process:
// the report of both runs is the expected one, apart from the note on backtraces that the first
// failure of a process gives.
TEST(ChecksIsolated, ReportIsTheSameAsInTheHarnessProcess) {
    for (const std::string isolate : {"0", "1"}) {
        const auto result = quor_harness_testing::run_process(
            {.program = QUOR_HARNESS_FIXTURE,
             .arguments = {"--test-threads", "1"},
             .environment = {{"QUOR_FIXTURE_REGISTRY", "checks"}, {"QUOR_TEST_ISOLATE", isolate}}});
        std::string out = masked(result.out);
        const auto note = out.find(quor_runtime::backtrace_note);
        ASSERT_NE(note, std::string::npos) << out;
        out.erase(note, quor_runtime::backtrace_note.size());
        EXPECT_EQ(out, baseline("checks/every_check.pretty.txt", out)) << "isolated: " << isolate;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 101);
    }
}

}  // namespace
