// The junit report: whole documents of small runs with what varies masked, the escaping of
// captured output, documents of awkward output checked against the report's schema, and the
// schema's refusal of documents that differ from the report.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/printable.hpp"
#include "quor/harness/testing/process_run.hpp"
#include "quor/harness/testing/text_pattern.hpp"
#include "quor/runtime/print.hpp"
#include "report_formats.hpp"
#include "xml_text.hpp"

namespace {

using quor_harness_testing::masked;
using Environment = std::map<std::string, std::string, std::less<>>;

quor_harness_testing::HarnessRun junit_run(quor_harness::Registry registry,
                                           std::vector<std::string> arguments,
                                           Environment environment = {}) {
    arguments.insert(arguments.begin(), {"--format", "junit"});
    return quor_harness_testing::unstable_run(registry, std::move(arguments),
                                              std::move(environment));
}

// The start time, the host and the times become T, H and X.
std::string masked_document(const std::string& document) {
    using quor_harness_testing::replace_matches;
    std::string text = replace_matches(
        document, R"(timestamp="[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}")",
        R"(timestamp="T")");
    text = replace_matches(text, R"(hostname="[^"]+")", R"(hostname="H")");
    return masked(replace_matches(text, R"(time="[0-9]+\.[0-9]{3}")", R"(time="X")"));
}

class JunitReport : public testing::Test {
protected:
    static void SetUpTestSuite() { quor_harness_testing::consume_backtrace_note(); }
};

TEST_F(JunitReport, IsOneDocumentWithATestCasePerTest) {
    const auto result = junit_run(
        quor_harness_fixture::fixture_registry(),
        {"--exact", "fixture::passes", "fixture::error_value_fails", "fixture::ignored_with_reason",
         "fixture::ignored", "fixture::must_fail_but_passes"});
    EXPECT_EQ(masked_document(result.out), R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites>
  <testsuite name="fixture" package="fixture" id="0" timestamp="T" hostname="H" tests="5" failures="2" errors="0" skipped="2" time="X">
    <properties/>
    <testcase classname="fixture" name="error_value_fails" time="X">
      <failure message="the test failed" type="test failure">Error: the tile count was 7
</failure>
    </testcase>
    <testcase classname="fixture" name="ignored" time="X">
      <skipped/>
    </testcase>
    <testcase classname="fixture" name="ignored_with_reason" time="X">
      <skipped message="needs a tile array"/>
    </testcase>
    <testcase classname="fixture" name="must_fail_but_passes" time="X">
      <failure message="test did not fail as expected" type="test failure"></failure>
    </testcase>
    <testcase classname="fixture" name="passes" time="X"/>
    <system-out>---- fixture::error_value_fails stdout ----
Error: the tile count was 7

</system-out>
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
    <testcase classname="fixture" name="prints_on_both_streams" time="X">
      <failure message="time limit exceeded" type="time limit exceeded">to standard output
to standard error
</failure>
    </testcase>
    <system-out>---- fixture::prints_on_both_streams stdout ----
to standard output
to standard error

</system-out>
    <system-err></system-err>
  </testsuite>
</testsuites>
)");
    const auto passing = junit_run(quor_harness_fixture::fixture_registry(),
                                   {"--show-output", "--exact", "fixture::prints_on_both_streams"});
    EXPECT_TRUE(passing.out.find("<system-out>---- fixture::prints_on_both_streams stdout ----\n"
                                 "to standard output\nto standard error\n\n</system-out>")
                != std::string::npos)
        << passing.out;
    EXPECT_EQ(passing.status, 0);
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

struct SplitCase {
    std::string full_name;
    std::string module_path;
    std::string function;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.full_name;
}

class SplitName : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitName, GivesTheModulePathAsClassName) {
    const auto split = quor_harness::split_name(GetParam().full_name);
    EXPECT_EQ(split.module_path, GetParam().module_path);
    EXPECT_EQ(split.function, GetParam().function);
}

INSTANTIATE_TEST_SUITE_P(JunitReport, SplitName,
                         testing::Values(SplitCase{"diagnostic::tests::randomized_gelu",
                                                   "diagnostic::tests", "randomized_gelu"},
                                         SplitCase{"tests::a", "tests", "a"},
                                         SplitCase{"a", "", "a"}, SplitCase{"a::", "a", ""}));

struct XmlCase {
    std::string text;
    std::string content;
    std::string attribute;
};

void PrintTo(const XmlCase& c, std::ostream* os) {
    *os << quor_harness_testing::printable(c.text);
}

class XmlText : public testing::TestWithParam<XmlCase> {};

TEST_P(XmlText, EscapesMarkupAndReplacesWhatXmlForbids) {
    EXPECT_EQ(quor_harness::xml_text(GetParam().text), GetParam().content);
    EXPECT_EQ(quor_harness::xml_attribute(GetParam().text), GetParam().attribute);
}

const std::string fffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    JunitReport, XmlText,
    testing::Values(XmlCase{"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d",
                            "a &lt; b &amp;&amp; c &gt; d"},
                    XmlCase{"]]> \"q\" 'a'", "]]&gt; \"q\" 'a'", "]]&gt; &quot;q&quot; 'a'"},
                    XmlCase{"l1\nl2\tt\r", "l1\nl2\tt&#13;", "l1&#10;l2&#9;t&#13;"},
                    XmlCase{std::string("\0\x01\x08\x0b\x0c\x1f\x7f", 7),
                            fffd + fffd + fffd + fffd + fffd + fffd + "\x7f",
                            fffd + fffd + fffd + fffd + fffd + fffd + "\x7f"},
                    XmlCase{"\xEF\xBF\xBE\xEF\xBF\xBF \xEF\xBF\xBD", fffd + fffd + " " + fffd,
                            fffd + fffd + " " + fffd},
                    XmlCase{"bad \xff end \xe2\x82", "bad " + fffd + " end " + fffd,
                            "bad " + fffd + " end " + fffd},
                    XmlCase{"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80",
                            "caf\xC3\xA9 \xF0\x9F\x98\x80"}));

// Documents checked by xmllint against the report's schema (docs/junit-report.xsd).
class JunitSchema : public JunitReport {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(QUOR_JUNIT_SCHEMA))
            << "the junit report's schema is missing: " << QUOR_JUNIT_SCHEMA;
        document_ = std::filesystem::temp_directory_path()
                    / ("quor-harness-junit-" + std::to_string(::getpid()) + ".xml");
    }
    void TearDown() override { std::filesystem::remove(document_); }

    // xmllint's verdict on `document`: its standard error, empty when it validates.
    std::string validation_errors(const std::string& document) const {
        std::ofstream(document_) << document;
        const auto result = quor_harness_testing::run_process(
            {.program = "/usr/bin/xmllint",
             .arguments = {"--noout", "--schema", QUOR_JUNIT_SCHEMA, document_.string()}});
        if (result.status == 0) {
            return "";
        }
        return result.err.empty() ? "xmllint failed" : result.err;
    }

    std::filesystem::path document_;
};

quor_harness::TestOutcome prints_every_byte() {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) {
        bytes.push_back(static_cast<char>(byte));
    }
    quor_runtime::print_stdout(bytes + "\n]]> <not-a-tag> &amp; \xEF\xBF\xBF\n");
    return std::unexpected(std::string("failed"));
}

quor_harness::TestOutcome passes() {
    return {};
}

TEST_F(JunitSchema, ValidatesOutputOfEveryByteAndOddNames) {
    const quor_harness_testing::GeneratedRegistry generated(
        {{"bytes::prints_every_byte", &prints_every_byte},
         {"names::<&\"quoted\">", &passes},
         {"names::ignored\x01", &passes, true},
         {"top_level", &passes}});
    const auto result = junit_run(generated.registry(), {"--show-output"});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(validation_errors(result.out), "") << result.out;
}

struct SchemaCase {
    std::vector<std::string> arguments;
    Environment environment;
    int status;
};

void PrintTo(const SchemaCase& c, std::ostream* os) {
    *os << quor_harness_testing::shown(c.arguments);
}

class JunitSchemaOfRuns : public JunitSchema, public testing::WithParamInterface<SchemaCase> {};

TEST_P(JunitSchemaOfRuns, Validates) {
    const auto result = junit_run(quor_harness_fixture::fixture_registry(), GetParam().arguments,
                                  GetParam().environment);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(validation_errors(result.out), "") << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    JunitReport, JunitSchemaOfRuns,
    testing::Values(
        SchemaCase{{"--exact", "fixture::passes", "fixture::must_fail_with_text"}, {}, 0},
        SchemaCase{{"--skip", "slow", "--test-threads", "2"}, {}, 101},
        SchemaCase{{"ignored"}, {}, 0}, SchemaCase{{"--exact", "nothing"}, {}, 0},
        SchemaCase{{"--ensure-time", "--report-time", "--shuffle", "--skip", "slow"},
                   {{"QUOR_TEST_TIME_UNIT", "0,0"}},
                   101}));

// The XML output file that a test runner names: the junit report of the run, beside the
// console's report, written by the fixture as a process.
class XmlOutputFile : public JunitSchema {
protected:
    void SetUp() override {
        JunitSchema::SetUp();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quor-harness-xml-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(directory_);
        JunitSchema::TearDown();
    }

    static quor_harness_testing::ProcessResult run_fixture(
        std::vector<std::string> arguments, std::map<std::string, std::string> environment,
        quor_harness_testing::StdoutMode stdout_mode =
            quor_harness_testing::StdoutMode::Collected) {
        return quor_harness_testing::run_process({.program = QUOR_HARNESS_FIXTURE,
                                                  .arguments = std::move(arguments),
                                                  .environment = std::move(environment),
                                                  .stdout_mode = stdout_mode});
    }

    static std::string contents(const std::filesystem::path& path) {
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    std::filesystem::path directory_;
};

TEST_F(XmlOutputFile, HoldsTheJunitReportWhateverTheConsoleFormat) {
    const std::filesystem::path xml = directory_ / "report.xml";
    const std::vector<std::string> run = {"--test-threads", "1", "--skip", "slow"};
    const auto junit_on_stdout = [&] {
        std::vector<std::string> arguments = {"-Z", "unstable-options", "--format", "junit"};
        arguments.insert(arguments.end(), run.begin(), run.end());
        return run_fixture(arguments, {{"QUOR_BOOTSTRAP", "1"}});
    }();
    const auto plain = run_fixture(run, {});
    for (const std::vector<std::string>& console :
         {std::vector<std::string>{}, std::vector<std::string>{"--format", "terse"}}) {
        std::vector<std::string> arguments = console;
        arguments.insert(arguments.end(), run.begin(), run.end());
        const auto result = run_fixture(arguments, {{"XML_OUTPUT_FILE", xml.string()}});
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.err, "");
        if (console.empty()) {
            // The console's report is the one it would be without the file.
            EXPECT_EQ(masked(result.out), masked(plain.out));
        }
        const std::string document = contents(xml);
        EXPECT_EQ(masked_document(document), masked_document(junit_on_stdout.out));
        EXPECT_EQ(validation_errors(document), "") << document;
    }
}

TEST_F(XmlOutputFile, IsNotWrittenForAList) {
    const std::filesystem::path xml = directory_ / "report.xml";
    const auto result = run_fixture({"--list"}, {{"XML_OUTPUT_FILE", xml.string()}});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(std::filesystem::exists(xml));
}

TEST_F(XmlOutputFile, ThatCannotBeCreatedIsAnIoErrorBeforeAnyTestRuns) {
    const auto result =
        run_fixture({"--exact", "fixture::passes"},
                    {{"XML_OUTPUT_FILE", (directory_ / "missing" / "report.xml").string()}});
    EXPECT_EQ(result.err,
              "error: io error when listing tests: IoError { code: 2, kind: NotFound, "
              "message: \"No such file or directory\" }\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 101);
}

TEST_F(XmlOutputFile, NeverTakesTheDescriptorOfAClosedStandardOutput) {
    // Were the file opened as descriptor 1, the console's report would land in it and the run
    // would succeed.
    const std::filesystem::path xml = directory_ / "report.xml";
    const auto result =
        run_fixture({"--exact", "fixture::passes"}, {{"XML_OUTPUT_FILE", xml.string()}},
                    quor_harness_testing::StdoutMode::Closed);
    EXPECT_EQ(result.err,
              "error: io error when listing tests: IoError { code: 9, kind: "
              "BadFileDescriptor, message: \"Bad file descriptor\" }\n");
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(contents(xml).find("running"), std::string::npos) << contents(xml);
}

// The schema is as strict as the report: a real document, changed in one place, is refused.
struct Mutation {
    std::string description;
    std::string pattern;      // its first match is replaced
    std::string replacement;  // may refer to the match's groups as $1, $2...
};

void PrintTo(const Mutation& m, std::ostream* os) {
    *os << m.description;
}

class JunitSchemaRefuses : public JunitSchema, public testing::WithParamInterface<Mutation> {};

TEST_P(JunitSchemaRefuses, ADocumentThatDiffersFromTheReport) {
    const auto result = junit_run(quor_harness_fixture::fixture_registry(),
                                  {"--exact", "fixture::passes", "fixture::error_value_fails",
                                   "fixture::ignored_with_reason", "fixture::ignored"});
    ASSERT_EQ(validation_errors(result.out), "") << result.out;
    const std::string changed =
        std::regex_replace(result.out, std::regex(GetParam().pattern), GetParam().replacement,
                           std::regex_constants::format_first_only);
    ASSERT_NE(changed, result.out) << "the pattern matches nothing";
    EXPECT_NE(validation_errors(changed), "") << changed;
}

INSTANTIATE_TEST_SUITE_P(
    JunitReport, JunitSchemaRefuses,
    testing::Values(
        Mutation{"testcase_without_classname", R"(<testcase classname="fixture" )", "<testcase "},
        Mutation{"testcase_without_time", R"#((<testcase [^>]*) time="[0-9.]+")#", "$1"},
        Mutation{"testsuite_without_hostname", R"( hostname="[^"]*")", ""},
        Mutation{"testsuite_without_timestamp", R"( timestamp="[^"]*")", ""},
        Mutation{"failure_without_type", R"( type="test failure")", ""},
        Mutation{"failure_of_unknown_type", R"(type="test failure")", R"(type="error")"},
        Mutation{"unknown_attribute", "<testcase ", R"(<testcase status="run" )"},
        Mutation{"properties_after_the_test_cases",
                 R"((<properties/>
)([\s\S]*)(    <system-out>))",
                 "$2$1$3"},
        Mutation{"system_err_before_system_out",
                 R"((    <system-out>[\s\S]*</system-out>
)(    <system-err></system-err>
))",
                 "$2$1"},
        Mutation{"test_case_after_system_out",
                 R"((    <testcase [^
]*/>
)([\s\S]*</system-out>
))",
                 "$2$1"},
        Mutation{"no_system_out", R"(    <system-out>[\s\S]*</system-out>
)",
                 ""},
        Mutation{"two_skipped_in_a_test_case", "<skipped/>", "<skipped/><skipped/>"},
        Mutation{"failure_and_skipped_in_a_test_case", "<skipped/>",
                 R"(<failure message="m" type="test failure"/><skipped/>)"},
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
