// The unstable options that change which tests run and where: leaving out the tests that must
// fail, stopping at the first failure, and running inside the harness's process.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/runtime/assert.hpp"

namespace {

using quor_harness_testing::masked;
using quor_harness_testing::unstable_run;

TEST(ExcludeExpectedFailures, LeavesOutTheTestsThatPassOnlyByFailingAsFilteredOut) {
    for (const char* threads : {"1", "2"}) {
        const auto result =
            unstable_run(quor_harness_fixture::fixture_registry(),
                         {"--exclude-must-fail", "--test-threads", threads, "must_fail", "passes"});
        EXPECT_EQ(masked(result.out), R"(
running 1 test
test fixture::passes ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 12 filtered out; finished in X.XXs

)") << threads
    << " threads";
        EXPECT_EQ(result.status, 0);
    }
}

TEST(ExcludeExpectedFailures, AppliesToTheList) {
    const auto result = unstable_run(quor_harness_fixture::fixture_registry(),
                                     {"--list", "--exclude-must-fail", "fail"});
    EXPECT_EQ(result.out,
              "fixture::assertion_fails: test\nfixture::error_value_fails: test\n\n"
              "2 tests, 0 benchmarks\n");
    EXPECT_EQ(result.status, 0);
}

TEST(FailFast, StartsNoTestAfterTheFirstFailure) {
    const auto result =
        unstable_run(quor_harness_fixture::fixture_registry(),
                     {"--fail-fast", "--exact", "fixture::passes", "fixture::error_value_fails",
                      "fixture::ignored", "fixture::prints_on_both_streams"});
    EXPECT_EQ(masked(result.out), R"(
running 4 tests
test fixture::error_value_fails ... FAILED

failures:

---- fixture::error_value_fails stdout ----
Error: the tile count was 7


failures:
    fixture::error_value_fails

test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 9 filtered out; finished in X.XXs

)");
    EXPECT_EQ(result.status, 101);
}

TEST(FailFast, WithoutAFailureRunsEveryTest) {
    const auto result = unstable_run(quor_harness_fixture::fixture_registry(),
                                     {"--fail-fast", "--exact", "fixture::passes",
                                      "fixture::ignored", "fixture::must_fail_and_fails"});
    EXPECT_EQ(masked(result.out), R"(
running 3 tests
test fixture::ignored ... ignored
test fixture::must_fail_and_fails - must fail ... ok
test fixture::passes ... ok

test result: ok. 2 passed; 0 failed; 1 ignored; 0 measured; 10 filtered out; finished in X.XXs

)");
    EXPECT_EQ(result.status, 0);
}

std::atomic<bool> never_started{true};

quor_harness::TestOutcome fails_at_once() {
    return std::unexpected(std::string("failed"));
}

quor_harness::TestOutcome passes_after_a_while() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return {};
}

quor_harness::TestOutcome notes_that_it_started() {
    never_started = false;
    return {};
}

TEST(FailFast, LetsTheTestsAlreadyRunningFinishAndReportsThem) {
    const quor_harness_testing::GeneratedRegistry generated(
        {{"a::fails_at_once", &fails_at_once},
         {"b::passes_after_a_while", &passes_after_a_while},
         {"c::notes_that_it_started", &notes_that_it_started}});
    const auto result = unstable_run(generated.registry(), {"--fail-fast", "--test-threads", "2"});
    EXPECT_EQ(masked(result.out), R"(
running 3 tests
test a::fails_at_once ... FAILED
test b::passes_after_a_while ... ok

failures:

failures:
    a::fails_at_once

test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in X.XXs

)");
    EXPECT_TRUE(never_started);
    EXPECT_EQ(result.status, 101);
}

pid_t harness_process = 0;

quor_harness::TestOutcome runs_in_the_harness_process() {
    QUOR_ASSERT_EQ(::getpid(), harness_process);
    return {};
}

TEST(ForceRunInProcess, IsAcceptedAndTestsRunInTheHarnessProcess) {
    harness_process = ::getpid();
    const quor_harness_testing::GeneratedRegistry generated(
        {{"process::runs_in_the_harness_process", &runs_in_the_harness_process}});
    for (const char* threads : {"1", "2"}) {
        const auto result = unstable_run(generated.registry(),
                                         {"--force-run-in-process", "--test-threads", threads});
        EXPECT_EQ(masked(result.out), R"(
running 1 test
test process::runs_in_the_harness_process ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in X.XXs

)") << threads
    << " threads";
        EXPECT_EQ(result.status, 0);
    }
}

}  // namespace
