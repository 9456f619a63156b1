// The junit report: whole documents of small runs, with what varies masked.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "junit_support.hpp"
#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/runtime/print.hpp"

namespace {

using junit_testing::junit_run;
using junit_testing::JunitReport;
using junit_testing::masked_document;

TEST_F(JunitReport, IsOneDocumentWithATestCasePerTest) {
    const auto result = junit_run(
        quor_harness_fixture::fixture_registry(),
        {"--exact", "fixture::passes", "fixture::error_value_fails", "fixture::ignored_with_reason",
         "fixture::ignored", "fixture::must_fail_but_passes"});
    EXPECT_EQ(masked_document(result.out), R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites>
  <testsuite name="fixture" package="fixture" id="0" timestamp="T" hostname="H" tests="5" failures="2" errors="0" skipped="2" time="X">
    <properties/>
    <testcase classname="fixture" name="error_value_fails" file="components/quor-harness/testing/src/fixture_registry.cpp" line="L" time="X">
      <failure message="the tile count was 7" type="error">the tile count was 7</failure>
      <system-out>Error: the tile count was 7
</system-out>
    </testcase>
    <testcase classname="fixture" name="ignored" file="components/quor-harness/testing/src/fixture_registry.cpp" line="L" time="X">
      <skipped/>
    </testcase>
    <testcase classname="fixture" name="ignored_with_reason" file="components/quor-harness/testing/src/fixture_registry.cpp" line="L" time="X">
      <skipped message="needs a tile array"/>
    </testcase>
    <testcase classname="fixture" name="must_fail_but_passes" file="components/quor-harness/testing/src/fixture_registry.cpp" line="L" time="X">
      <failure message="test did not fail as expected" type="unexpected-pass">test did not fail as expected</failure>
    </testcase>
    <testcase classname="fixture" name="passes" file="components/quor-harness/testing/src/fixture_registry.cpp" line="L" time="X"/>
    <system-out></system-out>
    <system-err></system-err>
  </testsuite>
</testsuites>
)");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 101);
}

TEST_F(JunitReport, ShowsPassingOutputWithShowOutputAndTimeLimitFailures) {
    const auto result = junit_run(quor_harness_fixture::fixture_registry(),
                                  {"--ensure-time", "--show-output", "--test-threads", "2",
                                   "--exact", "fixture::prints_on_both_streams"},
                                  {{"QUOR_TEST_TIME_UNIT", "0,0"}});
    EXPECT_EQ(masked_document(result.out), R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites>
  <testsuite name="fixture" package="fixture" id="0" timestamp="T" hostname="H" tests="1" failures="1" errors="0" skipped="0" time="X">
    <properties/>
    <testcase classname="fixture" name="prints_on_both_streams" file="components/quor-harness/testing/src/fixture_registry.cpp" line="L" time="X">
      <failure message="time limit exceeded" type="time-limit">time limit exceeded</failure>
      <system-out>to standard output
to standard error
</system-out>
    </testcase>
    <system-out></system-out>
    <system-err></system-err>
  </testsuite>
</testsuites>
)");
    const std::string passing_case =
        R"(<testcase classname="fixture" name="prints_on_both_streams" file="components/quor-harness/testing/src/fixture_registry.cpp" line="L" time="X">
      <system-out>to standard output
to standard error
</system-out>
    </testcase>
)";
    const auto passing = junit_run(quor_harness_fixture::fixture_registry(),
                                   {"--show-output", "--exact", "fixture::prints_on_both_streams"});
    EXPECT_NE(masked_document(passing.out).find(passing_case), std::string::npos) << passing.out;
    EXPECT_EQ(passing.status, 0);
    // Without --show-output, a passing test's output is left out.
    const auto quiet =
        junit_run(quor_harness_fixture::fixture_registry(), {"fixture::prints_on_both_streams"});
    EXPECT_EQ(quiet.out.find("to standard output"), std::string::npos) << quiet.out;
}

TEST_F(JunitReport, OfNoTestIsAnEmptySuite) {
    const auto result = junit_run(quor_harness_fixture::fixture_registry(), {"--exact", "none"});
    EXPECT_EQ(masked_document(result.out), R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites>
  <testsuite name="fixture" package="fixture" id="0" timestamp="T" hostname="H" tests="0" failures="0" errors="0" skipped="0" time="X">
    <properties/>
    <system-out></system-out>
    <system-err></system-err>
  </testsuite>
</testsuites>
)");
}

quor_harness::TestOutcome prints_a_mebibyte() {
    quor_runtime::print_stdout(std::string(std::size_t{1} << 20, 'x') + "\n");
    return std::unexpected(std::string("printed too much\nand more"));
}

TEST_F(JunitReport, HoldsATestsOutputOnceInItsTestCase) {
    const quor_harness_testing::GeneratedRegistry generated(
        {{"output::prints_a_mebibyte", &prints_a_mebibyte}});
    const auto result = junit_run(generated.registry(), {});
    const std::string output(std::size_t{1} << 20, 'x');
    const auto first = result.out.find(output);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(result.out.find(output, first + 1), std::string::npos);
    EXPECT_LT(result.out.size(), output.size() + 1024);
    EXPECT_NE(result.out.find(R"(<failure message="printed too much" type="error">printed too much
and more</failure>
      <system-out>)" + output + "\n</system-out>\n    </testcase>\n"),
              std::string::npos);
}

}  // namespace
