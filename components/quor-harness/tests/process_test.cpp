// The harness as a real process: exit statuses, the fatal thread-count variable, uncaptured
// output, and a standard output that is closed or whose reader has gone.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/fixtures.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"

namespace {

using quor_harness_testing::masked;
using quor_harness_testing::ProcessRequest;
using quor_harness_testing::ProcessResult;
using quor_harness_testing::StdoutMode;

using quor_harness_testing::run_fixture;

// Runs the fixture program as a process of its own through run_fixture and checks what its caller
// sees: exit status, standard output and standard error. Two parameterised suites cover the
// statuses and a standard output that cannot be written; the single tests compare whole outputs,
// against a baseline or a literal text. Thread IDs, source positions and times are masked where
// they occur, since they differ between runs.
struct StatusCase {
    std::vector<std::string> arguments;
    int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << quor_harness_testing::shown(c.arguments);
}

class ExitStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, TellsWhetherEverySelectedTestPassed) {
    EXPECT_EQ(run_fixture(GetParam().arguments).status, GetParam().status);
}

// Status 0 means that nothing selected failed, which includes ignored tests, an empty selection,
// --list and --help. A test that must fail counts as passed when it fails with the right text.
// Rejected option values, such as zero threads or an unknown format, end with 101 just like a
// failed test.
INSTANTIATE_TEST_SUITE_P(
    Process, ExitStatus,
    testing::Values(StatusCase{{"--exact", "fixture::passes", "fixture::must_fail_with_text"}, 0},
                    StatusCase{{"--exact", "fixture::passes", "fixture::error_value_fails"}, 101},
                    StatusCase{{"--exact", "fixture::assertion_fails"}, 101},
                    StatusCase{{"--exact", "fixture::exception_escapes"}, 101},
                    StatusCase{{"--exact", "fixture::must_fail_but_passes"}, 101},
                    StatusCase{{"ignored"}, 0}, StatusCase{{"--exact", "nothing"}, 0},
                    StatusCase{{"--list"}, 0}, StatusCase{{"--help"}, 0},
                    StatusCase{{"--test-threads", "0"}, 101},
                    StatusCase{{"--format", "json"}, 101}));

// One thread settles which failure comes first. The second test is expected to fail and so passes;
// --show-output is what makes its output visible, so that the baseline can show which of the two
// carries the note. A process of its own matters here, because the note is given once per process.
TEST(Process, TheFirstFailureOfTheProcessCarriesTheBacktraceNote) {
    const auto result = run_fixture({"--test-threads", "1", "--show-output", "--exact",
                                     "fixture::assertion_fails", "fixture::must_fail_and_fails"});
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline(
                  "process/the_first_failure_of_the_process_carries_the_backtrace_note.txt",
                  masked(result.out)));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 101);
}

TEST(Process, AFailingTestUnderTwoThreads) {
    const auto result =
        run_fixture({"--test-threads", "2", "--exact", "fixture::prints_on_both_streams",
                     "fixture::error_value_fails", "fixture::passes"});
    const std::string out = masked(result.out);
    // Under two threads the tests may finish in any order, so only the text before and after their
    // result lines is compared as it stands.
    const std::string head = "\nrunning 3 tests\n";
    // The 3 tests run and the 10 filtered out make up the fixture's 13 tests, so adding one to the
    // fixture changes this summary.
    const std::string tail = R"(
failures:

---- fixture::error_value_fails stdout ----
Error: the tile count was 7


failures:
    fixture::error_value_fails

test result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 10 filtered out; finished in X.XXs

)";
    // The cut below relies on both parts being there: it takes the head's and the tail's lengths
    // off the total, and with either part missing it would pick out the wrong text.
    ASSERT_TRUE(out.starts_with(head) && out.ends_with(tail)) << out;
    std::istringstream lines(out.substr(head.size(), out.size() - head.size() - tail.size()));
    std::vector<std::string> test_lines;
    // The tail starts with the empty line before "failures:", so what is left ends with the
    // newline of the last result line. As getline drops that newline, three lines give exactly
    // three entries.
    for (std::string line; std::getline(lines, line);) {
        test_lines.push_back(line);
    }
    // Sorting removes the order of finishing, so the expected lines must be listed in byte order.
    std::ranges::sort(test_lines);
    EXPECT_EQ(test_lines,
              (std::vector<std::string>{"test fixture::error_value_fails ... FAILED",
                                        "test fixture::passes ... ok",
                                        "test fixture::prints_on_both_streams ... ok"}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 101);
}

TEST(Process, ASlowTestIsAnnouncedUnderTwoThreads) {
    const auto result = run_fixture({"--test-threads=2", "--exact", "fixture::slow"},
                                    {{"QUOR_FIXTURE_SLOW_MS", "1000"}});
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline(
                  "process/a_slow_test_is_announced_under_two_threads.txt", masked(result.out)));
}

TEST(Process, UncapturedOutputComesBetweenTheBegunLineAndItsResult) {
    // With a single thread the output of one test cannot land between the lines of another, which
    // makes the position of uncaptured text predictable.
    const auto result =
        run_fixture({"--test-threads", "1", "--exact", "fixture::prints_on_both_streams",
                     "fixture::error_value_fails"},
                    {{"QUOR_TEST_NOCAPTURE", "1"}});
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline(
                  "process/uncaptured_output_comes_between_the_begun_line_and_its_result.txt",
                  masked(result.out)));
    // The error value's line comes first although its test is named last in the arguments: the
    // tests do not run in the order in which they are given.
    EXPECT_EQ(result.err, "Error: the tile count was 7\nto standard error\n");
}

TEST(Process, AMalformedThreadCountVariableIsFatalOnTheMainThread) {
    // No arguments are passed, so the variable alone causes the failure, and the empty standard
    // output shows that it strikes before the run announces its tests.
    const auto result = run_fixture({}, {{"QUOR_TEST_THREADS", "four"}});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(masked(result.err), R"(
thread 'main' (ID) panicked at components/quor-harness/src/settings/thread_count.cpp:L:C:
QUOR_TEST_THREADS is "four", but it should be a positive integer
note: run with `QUOR_BACKTRACE=1` environment variable to display a backtrace
)");
    EXPECT_EQ(result.status, 101);
}

// The error is only the IoError part of the message; the test adds the prefix and the newline that
// the cases have in common.
struct ClosedCase {
    StdoutMode mode;
    std::vector<std::string> arguments;
    std::string error;
};

void PrintTo(const ClosedCase& c, std::ostream* os) {
    *os << quor_harness_testing::shown(c.arguments);
}

class UnwritableStdout : public testing::TestWithParam<ClosedCase> {};

TEST_P(UnwritableStdout, EndsWithTheIoError) {
    const auto result = run_fixture(GetParam().arguments, {}, GetParam().mode);
    // The wording is the same whether the harness was running tests, listing them or printing its
    // help, so one prefix serves all the cases.
    EXPECT_EQ(result.err, "error: io error when listing tests: " + GetParam().error + "\n");
    EXPECT_EQ(result.status, 101);
}

// Error number 9 is EBADF on Linux: the process starts with no open standard output at all.
const std::string bad_descriptor =
    R"(IoError { code: 9, kind: BadFileDescriptor, message: "Bad file descriptor" })";
// Error number 32 is EPIPE: the descriptor is open but its reader has gone. By default such a
// write raises SIGPIPE and ends the process, so this message and the status 101 also show that the
// harness outlives the signal.
const std::string broken_pipe = R"(IoError { code: 32, kind: BrokenPipe, message: "Broken pipe" })";

// Each way of losing standard output is tried with a run and with --list, as the error must be
// reported whichever of them writes.
INSTANTIATE_TEST_SUITE_P(
    Process, UnwritableStdout,
    testing::Values(
        ClosedCase{StdoutMode::Closed, {"--exact", "fixture::passes"}, bad_descriptor},
        ClosedCase{StdoutMode::Closed, {"--list"}, bad_descriptor},
        ClosedCase{StdoutMode::Closed, {"--help"}, bad_descriptor},
        ClosedCase{StdoutMode::ReaderClosed, {"--exact", "fixture::passes"}, broken_pipe},
        ClosedCase{StdoutMode::ReaderClosed, {"-q", "--test-threads", "2", "passes"}, broken_pipe},
        ClosedCase{StdoutMode::ReaderClosed, {"--list"}, broken_pipe}));

TEST(Process, TheUnstableSwitchNeedsTheBootstrapVariable) {
    // Run without the bootstrap variable: the switch itself is refused, before the shuffle option
    // can have any effect.
    const auto refused = run_fixture({"-Z", "unstable-options", "--shuffle"});
    EXPECT_EQ(refused.err, "error: the option `Z` is only accepted by the development toolchain\n");
    EXPECT_EQ(refused.status, 101);
    // A fixed seed instead of plain --shuffle makes the first line of the output predictable, so
    // that it can be compared literally.
    const auto allowed =
        run_fixture({"-Z", "unstable-options", "--shuffle-seed", "7", "--exact", "fixture::passes"},
                    {{"QUOR_BOOTSTRAP", ""}});
    EXPECT_TRUE(allowed.out.starts_with("\nrunning 1 test (shuffle seed: 7)\n")) << allowed.out;
    EXPECT_EQ(allowed.err, "");
    EXPECT_EQ(allowed.status, 0);
}

TEST(Process, HelpNamesTheProgramAsInvoked) {
    const auto result = run_fixture({"-h"});
    // The usage line repeats the path under which the program was started, so the expected text is
    // built from the same macro. Only the beginning is compared, which leaves the list of options
    // free to change without touching this test.
    EXPECT_TRUE(result.out.starts_with(std::string("Usage: ") + QUOR_HARNESS_FIXTURE
                                       + " [OPTIONS] [FILTERS...]\n\nOptions:\n"))
        << result.out;
    EXPECT_EQ(result.err, "");
}

}  // namespace
