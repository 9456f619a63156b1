// The unstable options that change which tests run and where: leaving out the tests that must
// fail, and running inside the harness's process.

#include <gtest/gtest.h>

#include <unistd.h>

#include "quor-harness/tests/fixture_registry.hpp"
#include "quor-harness/tests/generated_registry.hpp"
#include "quor-harness/tests/harness_run.hpp"
#include "quor-runtime/src/assert.hpp"

namespace {

using quor_harness_testing::masked;
using quor_harness_testing::unstable_run;

TEST(ExcludeMustFail, LeavesOutTheTestsThatPassOnlyByFailingAsFilteredOut) {
    for (const char* threads : {"1", "2"}) {
        const auto result = unstable_run(quor_harness_fixture::fixture_registry(),
                                         {"--exclude-must-fail", "--test-threads", threads,
                                          "must_fail", "passes"});
        EXPECT_EQ(masked(result.out), R"(
running 1 test
test fixture::passes ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 12 filtered out; finished in X.XXs

)") << threads << " threads";
        EXPECT_EQ(result.status, 0);
    }
}

TEST(ExcludeMustFail, AppliesToTheList) {
    const auto result = unstable_run(quor_harness_fixture::fixture_registry(),
                                     {"--list", "--exclude-must-fail", "fail"});
    EXPECT_EQ(result.out,
              "fixture::assertion_fails: test\nfixture::error_value_fails: test\n\n"
              "2 tests, 0 benchmarks\n");
    EXPECT_EQ(result.status, 0);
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

)") << threads << " threads";
        EXPECT_EQ(result.status, 0);
    }
}

}  // namespace
