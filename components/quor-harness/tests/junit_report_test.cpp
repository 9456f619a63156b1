// The junit report: whole documents of small runs, with what varies masked.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "junit_support.hpp"
#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/harness/testing/property_registry.hpp"
#include "quor/runtime/print.hpp"

namespace {

using junit_testing::junit_run;
using junit_testing::JunitReport;
using junit_testing::masked_document;

// Runs small registries through junit_run, which puts the junit format in front of the given
// arguments, and checks the document that comes back on standard output. Most tests pass it
// through masked_document first, so that start time, host, running times and line numbers don't
// matter, and compare it with a stored baseline. Where one detail counts, a literal fragment is
// looked for instead. The fixture consumes the backtrace note before the first test of the suite.
TEST_F(JunitReport, IsOneDocumentWithATestCasePerTest) {
    const auto result = junit_run(
        quor_harness_fixture::fixture_registry(),
        {"--exact", "fixture::passes", "fixture::error_value_fails", "fixture::ignored_with_reason",
         "fixture::ignored", "fixture::must_fail_but_passes"});
    EXPECT_EQ(
        masked_document(result.out),
        quor_harness_testing::baseline("junit_report/is_one_document_with_a_test_case_per_test.xml",
                                       masked_document(result.out)));
    EXPECT_EQ(result.err, "");
    // The run fails because of the error value and of the test that had to fail but passed;
    // ignored tests alone would leave the status at 0.
    EXPECT_EQ(result.status, 101);
}

// A failed property's message is its report's first line, its type the kind of failure of its
// minimal case.
TEST_F(JunitReport, GivesAFailedPropertysFirstLineAndTheKindOfItsFailure) {
    const auto result =
        junit_run(quor_harness_property::property_registry(),
                  {"--exact", "property::total_load_is_the_sum", "property::error_value_fails",
                   "property::exception_escapes", "property::filter_keeps_too_few"});
    const std::string document = masked_document(result.out);
    EXPECT_EQ(document, quor_harness_testing::baseline("junit/properties.xml", document));
    EXPECT_EQ(result.status, 101);
}

TEST_F(JunitReport, ShowsPassingOutputWithShowOutputAndTimeLimitFailures) {
    // The same fixture test passes further down, where no time limit is asked for, so the failure
    // in this baseline comes from the limit and not from the test.
    const auto result = junit_run(quor_harness_fixture::fixture_registry(),
                                  {"--ensure-time", "--show-output", "--test-threads", "2",
                                   "--exact", "fixture::prints_on_both_streams"},
                                  {{"QUOR_TEST_TIME_UNIT", "0,0"}});
    EXPECT_EQ(masked_document(result.out),
              quor_harness_testing::baseline(
                  "junit_report/shows_passing_output_with_show_output_and_time_limit_failures.xml",
                  masked_document(result.out)));
    // Written in masked form, with L for the line and X for the time, so it can only be found in a
    // masked document. Both streams share one system-out element, and the raw string's indentation
    // and line breaks are part of what is compared.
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
    EXPECT_EQ(masked_document(result.out),
              quor_harness_testing::baseline("junit_report/of_no_test_is_an_empty_suite.xml",
                                             masked_document(result.out)));
}

// It has to fail: the run below is made without --show-output, which leaves out the output of a
// passing test.
quor_harness::TestOutcome prints_a_mebibyte() {
    // Appended rather than concatenated: GCC 12 sees a false overflow in the concatenation.
    std::string line(std::size_t{1} << 20, 'x');
    line += '\n';
    quor_runtime::print_stdout(line);
    return std::unexpected(std::string("printed too much\nand more"));
}

TEST_F(JunitReport, HoldsATestsOutputOnceInItsTestCase) {
    const quor_harness_testing::GeneratedRegistry generated(
        {{"output::prints_a_mebibyte", &prints_a_mebibyte}});
    const auto result = junit_run(generated.registry(), {});
    const std::string output(std::size_t{1} << 20, 'x');
    const auto first = result.out.find(output);
    // Stops here when nothing is found, as npos + 1 wraps to 0 and the next search would start
    // again from the beginning.
    ASSERT_NE(first, std::string::npos);
    // Starting one character later finds a second copy, and also a run of x longer than the
    // 1,048,576 printed.
    EXPECT_EQ(result.out.find(output, first + 1), std::string::npos);
    // Everything around the output must take less than 1024 bytes, which also rules out a large
    // partial copy that the search above would miss.
    EXPECT_LT(result.out.size(), output.size() + 1024);
    // The attribute holds only the message's first line, the element's text both lines. The output
    // follows in the same test case, with the newline that the test printed.
    EXPECT_NE(result.out.find(R"(<failure message="printed too much" type="error">printed too much
and more</failure>
      <system-out>)" + output + "\n</system-out>\n    </testcase>\n"),
              std::string::npos);
}

}  // namespace
