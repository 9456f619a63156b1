// The suite binary's command line and report, as a user runs it.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"
#include "quor/harness/testing/text_pattern.hpp"
#include "quor/runtime/sanitizers.hpp"

namespace {

using quor_harness_testing::mask_times;

// Each test here starts the built suite through this function, as a process of its own, so that
// both output streams and the exit status can be checked as a caller sees them.
quor_harness_testing::ProcessResult run_suite(std::vector<std::string> arguments,
                                              std::map<std::string, std::string> environment = {}) {
    return quor_harness_testing::run_process({.program = QUOR_SUITE_BINARY,
                                              .arguments = std::move(arguments),
                                              .environment = std::move(environment)});
}

// These names must match the registered ones exactly, since listings and reports are compared
// character by character.
constexpr std::string_view blas =
    "diagnostic::tests::randomized_blas_gemm_matches_scalar_reference";
constexpr std::string_view gelu =
    "diagnostic::tests::randomized_gelu_reorder_preserves_logical_coordinates";
constexpr std::string_view binding = "tests::randomized_binding_values_follow_logical_slice_order";

// The expected output is written with X.XX for the time a run took, because that part changes from
// run to run. Error text and status are compared as they come.
struct Case {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << quor_harness_testing::shown(c.arguments);
}

class SuiteCommandLine : public testing::TestWithParam<Case> {};

// None of the three checks ends the test, so a wrong status is shown together with the error text
// that may explain it.
TEST_P(SuiteCommandLine, AnswersExactly) {
    const auto result = run_suite(GetParam().arguments);
    EXPECT_EQ(mask_times(result.out), GetParam().out);
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(result.status, GetParam().status);
}

// Puts the full test names into an expected text, so "{gelu}: test" becomes the whole gelu name
// followed by ": test". Each search starts again at the beginning of the text, which comes to an
// end only because no name contains a marker.
std::string format(std::string text) {
    for (const auto& [marker, name] :
         {std::pair{"{blas}", blas}, std::pair{"{gelu}", gelu}, std::pair{"{binding}", binding}}) {
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
            text.replace(at, std::string_view(marker).size(), name);
        }
    }
    return text;
}

// A plain word selects tests by substring, so "gelu" lists one test. With --exact the same word
// equals no full name: nothing runs, 3 tests are filtered out, and the status is still 0. Refused
// options leave the standard output empty and give one line of error text with status 101. Under
// --bench the three unit tests are reported as ignored, which also counts as success.
INSTANTIATE_TEST_SUITE_P(
    Suite, SuiteCommandLine,
    testing::Values(
        Case{{"--list"},
             format("{blas}: test\n{gelu}: test\n{binding}: test\n\n3 tests, 0 benchmarks\n"),
             "",
             0},
        Case{{"gelu", "--list"}, format("{gelu}: test\n\n1 test, 0 benchmarks\n"), "", 0},
        Case{{"--list", "--exact", std::string(binding)},
             format("{binding}: test\n\n1 test, 0 benchmarks\n"),
             "",
             0},
        Case{{"--exact", "gelu"},
             "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; "
             "3 filtered out; finished in X.XXs\n\n",
             "",
             0},
        Case{
            {"--test-threads", "0"}, "", "error: argument for --test-threads must not be 0\n", 101},
        Case{{"--format", "json"},
             "",
             "error: the option `--format json` needs `-Z unstable-options`\n",
             101},
        Case{{"--include-ignored", "--ignored"},
             "",
             "error: the options --include-ignored and --ignored are mutually exclusive\n",
             101},
        Case{{"--color", "sometimes"},
             "",
             "error: argument for --color must be auto, always, or never (was sometimes)\n",
             101},
        Case{{"--bench"},
             format("\nrunning 3 tests\ntest {blas} ... ignored\ntest {gelu} ... ignored\n"
                    "test {binding} ... ignored\n\ntest result: ok. 0 passed; 0 failed; 3 ignored; "
                    "0 measured; 0 filtered out; finished in X.XXs\n\n"),
             "",
             0}));

// With one test thread the tests run one after another, so the result lines have a fixed order and
// the report can be compared as a single text.
TEST(Suite, RunsItsThreeTests) {
    const auto result = run_suite({"--test-threads", "1"});
    EXPECT_EQ(mask_times(result.out),
              format("\nrunning 3 tests\ntest {blas} ... ok\ntest {gelu} ... ok\n"
                     "test {binding} ... ok\n\ntest result: ok. 3 passed; 0 failed; 0 ignored; "
                     "0 measured; 0 filtered out; finished in X.XXs\n\n"));
    EXPECT_EQ(result.status, 0);
}

// OpenBLAS starts a worker when it loads, and its fork handlers stop it before a fork: the fork
// server serves the suite (no line says otherwise), and the GEMM test runs in a forked process.
TEST(Suite, RunsItsThreeTestsEachInAProcessForkedByTheForkServer) {
    const auto result = run_suite({"--test-threads", "1"}, {{"QUOR_TEST_ISOLATE", "1"}});
    EXPECT_EQ(mask_times(result.out),
              format("\nrunning 3 tests\ntest {blas} ... ok\ntest {gelu} ... ok\n"
                     "test {binding} ... ok\n\ntest result: ok. 3 passed; 0 failed; 0 ignored; "
                     "0 measured; 0 filtered out; finished in X.XXs\n\n"));
    // This is the check that notices a message about the fork server not being used; the report on
    // standard output is the same as in a run without isolation.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// With -q a passing test prints a dot instead of a line with its name, so no names need filling
// in. The two tests that the filter leaves out still appear in the summary.
TEST(Suite, RunsOneTestByFilter) {
    const auto result = run_suite({"gelu", "-q"});
    EXPECT_EQ(mask_times(result.out),
              "\nrunning 1 test\n.\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; "
              "2 filtered out; finished in X.XXs\n\n");
    EXPECT_EQ(result.status, 0);
}

// Only the start of the text is compared, so the list of options can grow without breaking this
// test. The usage line repeats the program's path as it was started.
TEST(Suite, PrintsItsUsage) {
    const auto result = run_suite({"--help"});
    EXPECT_TRUE(result.out.starts_with(
        fmt::format("Usage: {} [OPTIONS] [FILTERS...]\n\nOptions:\n", QUOR_SUITE_BINARY)));
    EXPECT_EQ(result.status, 0);
}

// The suite's threads hold a large thread-local block on their stacks: a stack size too small
// for any of them to start is refused before any test runs, with the smallest that works.
TEST(SuiteCommandLine, RefusesAStackTooSmallForAnyThread) {
#if QUOR_THREAD_SANITIZER
    GTEST_SKIP() << "ThreadSanitizer sizes the stacks of the threads it starts itself";
#endif
    // Each refusal names the smallest size that works; the last one named is kept for the run at
    // the end.
    std::string smallest;
    for (const std::string value : {"0", "1", "4096", "16384", "65536"}) {
        const auto result = run_suite({"--test-threads", "1"}, {{"QUOR_MIN_STACK", value}});
        EXPECT_EQ(result.status, 101) << value;
        EXPECT_EQ(result.out, "") << value;
        // The pattern is anchored at both ends, so nothing else may appear on the error stream.
        // The thread's number and the line and column are matched as any digits, as they may
        // change. The escaped parentheses are literal, which makes the suggested size the first
        // captured group.
        const std::string expected(
            "^\nthread 'main' \\([0-9]+\\) panicked at "
            "components/quor-harness/src/settings/thread_count\\.cpp:[0-9]+:[0-9]+:\n"
            "QUOR_MIN_STACK is \"" + value + "\", but no thread can start with a stack that "
            "small; the smallest that works is ([0-9]+)\n"
            "note: run with `QUOR_BACKTRACE=1` environment variable to display a backtrace\n$");
        const auto match = quor_harness_testing::first_match(result.err, expected);
        // The match must be known to exist before its group is read on the next line.
        ASSERT_TRUE(match) << result.err;
        smallest = (*match)[1];
    }
    // Accepted: the run goes on (to select no test, whose own needs of stack are its own).
    const auto accepted = run_suite({"--exact", "no::such::test"}, {{"QUOR_MIN_STACK", smallest}});
    EXPECT_EQ(accepted.status, 0) << smallest << "\n" << accepted.out << accepted.err;
    EXPECT_EQ(accepted.err, "");
}

}  // namespace
