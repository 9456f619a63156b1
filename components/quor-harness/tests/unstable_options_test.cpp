// The unstable options that change which tests run and where: leaving out the tests that must
// fail, stopping at the first failure, and running inside the harness's process.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/runtime/assert.hpp"

namespace {

using quor_harness_testing::masked;
using quor_harness_testing::unstable_run;

// Without --exact the two words match any part of a name. One baseline serves both thread counts,
// so the report must not depend on how many threads run the tests.
TEST(ExcludeExpectedFailures, LeavesOutTheTestsThatPassOnlyByFailingAsFilteredOut) {
    for (const char* threads : {"1", "2"}) {
        const auto result =
            unstable_run(quor_harness_fixture::fixture_registry(),
                         {"--exclude-must-fail", "--test-threads", threads, "must_fail", "passes"});
        EXPECT_EQ(masked(result.out),
                  quor_harness_testing::baseline(
                      "unstable_options/"
                      "leaves_out_the_tests_that_pass_only_by_failing_as_filtered_out.txt",
                      masked(result.out)))
            << threads << " threads";
        EXPECT_EQ(result.status, 0);
    }
}

// The word "fail" also matches names such as fixture::must_fail_and_fails. What remains are tests
// whose failure is a real one, so the option goes by the expected failure and not by the name.
TEST(ExcludeExpectedFailures, AppliesToTheList) {
    const auto result = unstable_run(quor_harness_fixture::fixture_registry(),
                                     {"--list", "--exclude-must-fail", "fail"});
    EXPECT_EQ(result.out,
              "fixture::assertion_fails: test\nfixture::error_value_fails: test\n\n"
              "2 tests, 0 benchmarks\n");
    EXPECT_EQ(result.status, 0);
}

// By name, error_value_fails comes ahead of the other three tests, although the arguments give it
// second.
TEST(FailFast, StartsNoTestAfterTheFirstFailure) {
    const auto result =
        unstable_run(quor_harness_fixture::fixture_registry(),
                     {"--fail-fast", "--exact", "fixture::passes", "fixture::error_value_fails",
                      "fixture::ignored", "fixture::prints_on_both_streams"});
    EXPECT_EQ(masked(result.out), quor_harness_testing::baseline(
                                      "unstable_options/starts_no_test_after_the_first_failure.txt",
                                      masked(result.out)));
    EXPECT_EQ(result.status, 101);
}

// Neither an ignored test nor one that fails as expected counts as a failure, so --fail-fast must
// not stop at them and the status is 0.
TEST(FailFast, WithoutAFailureRunsEveryTest) {
    const auto result = unstable_run(quor_harness_fixture::fixture_registry(),
                                     {"--fail-fast", "--exact", "fixture::passes",
                                      "fixture::ignored", "fixture::must_fail_and_fails"});
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline(
                  "unstable_options/without_a_failure_runs_every_test.txt", masked(result.out)));
    EXPECT_EQ(result.status, 0);
}

// Cleared by the third test of the run below if it is ever started. It is atomic because the tests
// of that run are spread over two threads.
std::atomic<bool> never_started{true};

quor_harness::TestOutcome fails_at_once() {
    return std::unexpected(std::string("failed"));
}

// The wait keeps one thread busy until well after the other has seen its test fail. Without it
// this test could be over before the failure, and nothing would still be running.
quor_harness::TestOutcome passes_after_a_while() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return {};
}

quor_harness::TestOutcome notes_that_it_started() {
    never_started = false;
    return {};
}

// The prefixes a, b and c fix the order, so the two threads take the first two tests. The failure
// frees one thread, which must not go on to c, while b is left to finish and still gets its line.
TEST(FailFast, LetsTheTestsAlreadyRunningFinishAndReportsThem) {
    const quor_harness_testing::GeneratedRegistry generated(
        {{"a::fails_at_once", &fails_at_once},
         {"b::passes_after_a_while", &passes_after_a_while},
         {"c::notes_that_it_started", &notes_that_it_started}});
    const auto result = unstable_run(generated.registry(), {"--fail-fast", "--test-threads", "2"});
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline(
                  "unstable_options/lets_the_tests_already_running_finish_and_reports_them.txt",
                  masked(result.out)));
    EXPECT_TRUE(never_started);
    EXPECT_EQ(result.status, 101);
}

// A test function takes no arguments, so the process id it compares with is passed through this
// variable.
pid_t harness_process = 0;

// In a child process getpid() would give another number, and the assertion would fail the test.
quor_harness::TestOutcome runs_in_the_harness_process() {
    QUOR_ASSERT_EQ(::getpid(), harness_process);
    return {};
}

TEST(ForceRunInProcess, IsAcceptedAndTestsRunInTheHarnessProcess) {
    // Must be set before the runs below, since the test function reads it. All threads of a
    // process share one id, so the comparison holds with two threads as well as with one.
    harness_process = ::getpid();
    const quor_harness_testing::GeneratedRegistry generated(
        {{"process::runs_in_the_harness_process", &runs_in_the_harness_process}});
    for (const char* threads : {"1", "2"}) {
        const auto result = unstable_run(generated.registry(),
                                         {"--force-run-in-process", "--test-threads", threads});
        EXPECT_EQ(masked(result.out),
                  quor_harness_testing::baseline(
                      "unstable_options/is_accepted_and_tests_run_in_the_harness_process.txt",
                      masked(result.out)))
            << threads << " threads";
        EXPECT_EQ(result.status, 0);
    }
}

}  // namespace
