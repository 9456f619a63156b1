// Documents of the junit report checked against its schema (docs/junit-report.xsd) and read by
// junitparser, and the schema's refusal of documents that differ from the report.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "junit_reader.hpp"
#include "junit_support.hpp"
#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/harness/testing/text_pattern.hpp"
#include "quor/runtime/print.hpp"

namespace {

using junit_testing::assertion_text;
using junit_testing::Environment;
using junit_testing::expect_read;
using junit_testing::fffd;
using junit_testing::junit_run;
using junit_testing::JunitSchema;
using junit_testing::read_by_junitparser;

// Checks the junit document with tools outside the harness: xmllint validates it against the
// schema, and junitparser reads back its fields. A run yields the document as a string,
// validation_errors writes it to the fixture's temporary file and returns an empty string when
// xmllint accepts it. Generated tests supply awkward bytes and names, one parameterised suite
// varies the run's options, and another damages a valid document in one place and expects a
// refusal. The temporary file's name holds the process ID, and the file is removed after each
// test.
quor_harness::TestOutcome prints_every_byte() {
    std::string bytes;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end. The bytes are pushed one by one, NUL included, so the string's length and not a
    // terminator marks its end.
    for (int byte = 0; byte < 256; ++byte) {
        bytes.push_back(static_cast<char>(byte));
    }
    // After the single bytes come sequences that could break the document if copied as they are:
    // the end mark of a CDATA section, something like a tag, something like an entity, and the
    // valid UTF-8 form of U+FFFF, a character that XML does not allow.
    quor_runtime::print_stdout(bytes + "\n]]> <not-a-tag> &amp; \xEF\xBF\xBF\n");
    return std::unexpected(std::string("failed"));
}

quor_harness::TestOutcome passes() {
    return {};
}

TEST_F(JunitSchema, ValidatesOutputOfEveryByteAndOddNames) {
    // The names bring markup characters and a control character into attributes, and "top_level"
    // has no "::", so split_name gives it an empty module path.
    const quor_harness_testing::GeneratedRegistry generated(
        {{"bytes::prints_every_byte", &prints_every_byte},
         {"names::<&\"quoted\">", &passes},
         {"names::ignored\x01", &passes, true},
         {"top_level", &passes}});
    const auto result = junit_run(generated.registry(), {"--show-output"});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(validation_errors(result.out), "") << result.out;
}

TEST_F(JunitSchema, ReadByJunitparserGivesEachFailureItsLineTypeOutputAndPosition) {
    // Kept in a variable because it is needed twice: for the run, and for expect_read, where the
    // lines in the document are checked against the registry.
    const auto registry = quor_harness_fixture::fixture_registry();
    const auto result =
        junit_run(registry, {"--exact", "fixture::assertion_fails", "fixture::error_value_fails",
                             "fixture::exception_escapes", "fixture::ignored_with_reason",
                             "fixture::must_fail_with_other_text", "fixture::passes",
                             "fixture::prints_invalid_utf8"});
    // The temporary stream is closed at the end of this statement, so the whole document is in the
    // file before junitparser opens it.
    std::ofstream(document_) << result.out;
    // The braces take the test's name, while ID, L and C are literal text standing for what
    // varies. As the pattern is an ordinary string and not a compile-time constant, fmt accepts it
    // only through fmt::runtime.
    const std::string panicked =
        "thread 'fixture::{}' (ID) panicked at "
        "components/quor-harness/testing/src/fixture_registry.cpp:L:C:\n";
    // Each row gives a test's name, the element that tells its result, that element's message,
    // type and text, and the captured output. A missing part is nullopt, not an empty string: a
    // passing test has only its name, and an ignored one with a reason has no type, text or
    // output.
    expect_read(
        read_by_junitparser(document_),
        {{"assertion_fails", "failure", "assertion `left == right` failed", "assertion",
          assertion_text,
          "checking the tile count\n\n" + fmt::format(fmt::runtime(panicked), "assertion_fails")
              + assertion_text + "\n"},
         {"error_value_fails", "failure", "the tile count was 7", "error", "the tile count was 7",
          "Error: the tile count was 7\n"},
         {"exception_escapes", "failure", "the tile map is corrupt", "exception",
          "the tile map is corrupt",
          "\nthread 'fixture::exception_escapes' (ID) ended by an uncaught exception:\n"
          "the tile map is corrupt\n"},
         {"ignored_with_reason", "skipped", "needs a tile array", std::nullopt, std::nullopt,
          std::nullopt},
         {"must_fail_with_other_text", "failure",
          "the failure message does not contain the expected text", "wrong-failure-message",
          "the failure message does not contain the expected text\n"
          "  failure message: \"the binding is empty\"\n"
          "    expected text: \"no tile\"",
          fmt::format("\n{}the binding is empty\n",
                      fmt::format(fmt::runtime(panicked), "must_fail_with_other_text"))},
         {"passes", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {"prints_invalid_utf8", "failure", "bad bytes", "error", "bad bytes",
          "tile " + fffd + fffd + " name " + fffd + " end\nError: bad bytes\n"}},
        registry);
}

// The expected status is kept beside the options because a run that went wrong could still write a
// valid document, and the schema alone would not show it.
struct SchemaCase {
    std::vector<std::string> arguments;
    Environment environment;
    int status;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// its type. Without it a failing case would be shown as raw bytes.
void PrintTo(const SchemaCase& c, std::ostream* os) {
    *os << quor_harness_testing::shown(c.arguments);
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one that JunitSchema already has.
class JunitSchemaOfRuns : public JunitSchema, public testing::WithParamInterface<SchemaCase> {};

TEST_P(JunitSchemaOfRuns, Validates) {
    const auto result = junit_run(quor_harness_fixture::fixture_registry(), GetParam().arguments,
                                  GetParam().environment);
    // EXPECT rather than ASSERT, so that the document is still validated when the status is wrong.
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(validation_errors(result.out), "") << result.out;
}

// The runs cover passing tests only, failures under two threads, ignored tests only, no test at
// all, and shuffling with time limits. A filter that matches nothing still ends with 0 and must
// still give a valid document.
INSTANTIATE_TEST_SUITE_P(
    JunitReport, JunitSchemaOfRuns,
    testing::Values(
        SchemaCase{{"--exact", "fixture::passes", "fixture::must_fail_with_text"}, {}, 0},
        SchemaCase{{"--skip", "slow", "--test-threads", "2"}, {}, 101},
        SchemaCase{{"ignored"}, {}, 0}, SchemaCase{{"--exact", "nothing"}, {}, 0},
        SchemaCase{{"--ensure-time", "--report-time", "--shuffle", "--skip", "slow"},
                   {{"QUOR_TEST_TIME_UNIT", "0,0"}},
                   101}));

// The schema is as strict as the report: a real document, changed in one place, is refused.
struct Mutation {
    // Shown by PrintTo when a case fails. It is not part of the test's name, as the suite is
    // instantiated without a name generator.
    std::string description;
    std::string pattern;      // its first match is replaced
    std::string replacement;  // may refer to the match's groups as $1, $2...
};

void PrintTo(const Mutation& m, std::ostream* os) {
    *os << m.description;
}

class JunitSchemaRefuses : public JunitSchema, public testing::WithParamInterface<Mutation> {};

TEST_P(JunitSchemaRefuses, ADocumentThatDiffersFromTheReport) {
    // The four tests give the patterns below something to match: a plain test case, a failure with
    // type and message, and a skipped element both with a reason and in its bare form.
    const auto result = junit_run(quor_harness_fixture::fixture_registry(),
                                  {"--exact", "fixture::passes", "fixture::error_value_fails",
                                   "fixture::ignored_with_reason", "fixture::ignored"});
    // The unchanged document must validate first; otherwise the refusal further down could have
    // another cause than the mutation.
    ASSERT_EQ(validation_errors(result.out), "") << result.out;
    const std::string changed = quor_harness_testing::replace_first_match(
        result.out, GetParam().pattern, GetParam().replacement);
    // A pattern that matches nothing leaves a valid document, and the next check would then blame
    // the schema for accepting it.
    ASSERT_NE(changed, result.out) << "the pattern matches nothing";
    // This call overwrites the file of the earlier check, so only the changed document is judged.
    EXPECT_NE(validation_errors(changed), "") << changed;
}

// Groups keep or move parts of the match. To drop the time, $1 puts back the test case up to that
// attribute; to move the properties behind the test cases, "$2$1$3" swaps the first two groups. A
// time of "0.012" becomes "0" when its decimals go. Patterns that span lines use [\s\S], since a
// dot does not match a line break. The timestamp pattern contains a parenthesis followed by a
// quote, which would end a plain raw string, hence its # delimiter.
INSTANTIATE_TEST_SUITE_P(
    JunitReport, JunitSchemaRefuses,
    testing::Values(
        Mutation{"testcase_without_classname", R"(<testcase classname="fixture" )", "<testcase "},
        Mutation{"testcase_without_time", R"#((<testcase [^>]*) time="[0-9.]+")#", "$1"},
        Mutation{"testsuite_without_hostname", R"( hostname="[^"]*")", ""},
        Mutation{"testsuite_without_timestamp", R"( timestamp="[^"]*")", ""},
        Mutation{"failure_without_type", R"( type="error")", ""},
        Mutation{"failure_without_message", R"( message="the tile count was 7")", ""},
        Mutation{"failure_of_unknown_type", R"(type="error")", R"(type="test failure")"},
        Mutation{"unknown_attribute", "<testcase ", R"(<testcase status="run" )"},
        Mutation{"line_that_is_no_number", R"(line="[0-9]+")", R"(line="x")"},
        Mutation{"line_zero", R"(line="[0-9]+")", R"(line="0")"},
        Mutation{"properties_after_the_test_cases",
                 R"((<properties/>
)([\s\S]*)(    <system-out>))",
                 "$2$1$3"},
        Mutation{"system_err_before_system_out",
                 R"(
(    <system-out></system-out>
)(    <system-err></system-err>
))",
                 "\n$2$1"},
        Mutation{"test_case_after_system_out",
                 R"((    <testcase [^
]*/>
)([\s\S]*</system-out>
))",
                 "$2$1"},
        Mutation{"no_system_out", R"(
    <system-out></system-out>
)",
                 "\n"},
        Mutation{"output_in_the_suite", "\n    <system-out></system-out>",
                 "\n    <system-out>x</system-out>"},
        Mutation{"output_before_the_failure",
                 R"((      <failure [^
]*
)(      <system-out>[^<]*</system-out>
))",
                 "$2$1"},
        Mutation{"output_twice_in_a_test_case", R"((      <system-out>[^<]*</system-out>
))",
                 "$1$1"},
        Mutation{"output_of_a_skipped_test", "<skipped/>", "<skipped/><system-out>x</system-out>"},
        Mutation{"empty_document", R"([\s\S]*)", ""},
        Mutation{"half_a_document", R"((</testcase>
)[\s\S]*)",
                 "$1"},
        Mutation{"two_skipped_in_a_test_case", "<skipped/>", "<skipped/><skipped/>"},
        Mutation{"failure_and_skipped_in_a_test_case", "<skipped/>",
                 R"(<failure message="m" type="error"/><skipped/>)"},
        Mutation{"two_test_suites", R"((  <testsuite [\s\S]*</testsuite>
))",
                 "$1$1"},
        Mutation{"a_property", "<properties/>",
                 R"(<properties><property name="a" value="b"/></properties>)"},
        Mutation{"output_on_system_err", "<system-err></system-err>", "<system-err>x</system-err>"},
        Mutation{"timestamp_with_a_zone", R"#((timestamp="[^"]*)")#", R"($1Z")"},
        Mutation{"time_without_decimals", R"(time="([0-9]+)\.[0-9]{3}")", R"(time="$1")"},
        Mutation{"negative_count", R"(errors="0")", R"(errors="-1")"},
        Mutation{"empty_suite_name", R"(name="fixture" package)", R"(name="" package)"}));

}  // namespace
