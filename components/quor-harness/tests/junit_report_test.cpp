// The junit report: whole documents of small runs with what varies masked, the escaping of
// captured output, documents of awkward output checked against the report's schema, and the
// schema's refusal of documents that differ from the report.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/fault_registry.hpp"
#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/printable.hpp"
#include "quor/harness/testing/process_run.hpp"
#include "quor/harness/testing/property_registry.hpp"
#include "quor/harness/testing/text_pattern.hpp"
#include "quor/runtime/print.hpp"
#include "report/report_formats.hpp"
#include "report/xml_text.hpp"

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

// The start time, the host, the times and the tests' lines become T, H, X and L (the lines
// are checked against the registry where junitparser reads them).
std::string masked_document(const std::string& document) {
    using quor_harness_testing::replace_matches;
    std::string text = replace_matches(
        document, R"(timestamp="[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}")",
        R"(timestamp="T")");
    text = replace_matches(text, R"(hostname="[^"]+")", R"(hostname="H")");
    text = replace_matches(text, R"( line="[0-9]+")", R"( line="L")");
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

// What junitparser (Debian's python3-junitparser, which continuous-integration plugins use to
// read junit) finds in each test case of a document, as JSON (tests/read_junit.py).
nlohmann::json read_by_junitparser(const std::filesystem::path& document) {
    const auto result = quor_harness_testing::run_process(
        {.program = "/usr/bin/python3",
         .arguments = {QUOR_SOURCE_ROOT "/components/quor-harness/tests/read_junit.py",
                       document.string()}});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.status == 0 ? nlohmann::json::parse(result.out) : nlohmann::json::array();
}

// A test case as junitparser reads it; an absent field is an absent element or attribute.
struct ReadCase {
    std::string name;
    std::optional<std::string> result;  // "failure", "skipped"
    std::optional<std::string> message;
    std::optional<std::string> type;
    std::optional<std::string> text;
    std::optional<std::string> system_out;  // with thread ids and positions masked
};

std::optional<std::string> text_of(const nlohmann::json& value) {
    return value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
}

// Every test case of `read` is one of `expected`, in its order, and sits where the registry
// says its test is defined.
void expect_read(const nlohmann::json& read, const std::vector<ReadCase>& expected,
                 quor_harness::Registry registry) {
    ASSERT_EQ(read.size(), expected.size()) << read.dump(2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const nlohmann::json& found = read[i];
        const ReadCase& want = expected[i];
        SCOPED_TRACE(want.name);
        const std::string full_name =
            found.at("classname").get<std::string>() + "::" + found.at("name").get<std::string>();
        EXPECT_EQ(found.at("name"), want.name);
        const auto entry = std::ranges::find(registry, full_name, &quor_harness::TestEntry::name);
        ASSERT_NE(entry, registry.end()) << full_name;
        EXPECT_EQ(found.at("file"), (*entry)->source_path);
        EXPECT_EQ(found.at("line"), (*entry)->start_line);
        if (want.result) {
            ASSERT_EQ(found.at("results").size(), 1u) << found.dump(2);
            const nlohmann::json& result = found.at("results")[0];
            EXPECT_EQ(result.at("kind"), *want.result);
            EXPECT_EQ(text_of(result.at("message")), want.message);
            EXPECT_EQ(text_of(result.at("type")), want.type);
            EXPECT_EQ(text_of(result.at("text")), want.text);
        } else {
            EXPECT_TRUE(found.at("results").empty()) << found.dump(2);
        }
        const auto system_out = text_of(found.at("system_out"));
        EXPECT_EQ(system_out ? std::optional(masked(*system_out)) : std::nullopt, want.system_out);
        EXPECT_TRUE(found.at("system_err").is_null());
    }
}

const std::string assertion_text = "assertion `left == right` failed\n  left: 4\n right: 5";

TEST_F(JunitSchema, ReadByJunitparserGivesEachFailureItsLineTypeOutputAndPosition) {
    const auto registry = quor_harness_fixture::fixture_registry();
    const auto result =
        junit_run(registry, {"--exact", "fixture::assertion_fails", "fixture::error_value_fails",
                             "fixture::exception_escapes", "fixture::ignored_with_reason",
                             "fixture::must_fail_with_other_text", "fixture::passes",
                             "fixture::prints_invalid_utf8"});
    std::ofstream(document_) << result.out;
    const std::string panicked =
        "thread 'fixture::{}' (ID) panicked at "
        "components/quor-harness/testing/src/fixture_registry.cpp:L:C:\n";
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

    // The names in the directory, sorted: temporary files left behind show here.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
            names.push_back(entry.path().filename().string());
        }
        std::ranges::sort(names);
        return names;
    }

    // Whether the directory's file system makes files without a name, which a process that
    // dies cannot leave behind.
    bool unnamed_files_supported() const {
        const int fd = ::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        ::close(fd);
        return true;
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
    // would succeed. The run that fails to write its report writes no document either.
    const std::filesystem::path xml = directory_ / "report.xml";
    const auto result =
        run_fixture({"--exact", "fixture::passes"}, {{"XML_OUTPUT_FILE", xml.string()}},
                    quor_harness_testing::StdoutMode::Closed);
    EXPECT_EQ(result.err,
              "error: io error when listing tests: IoError { code: 9, kind: "
              "BadFileDescriptor, message: \"Bad file descriptor\" }\n");
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(XmlOutputFile, ReplacesAnEarlierFileWhole) {
    const std::filesystem::path xml = directory_ / "report.xml";
    std::ofstream(xml) << std::string(100000, 'e');
    const auto result =
        run_fixture({"--exact", "fixture::passes"},
                    {{"XML_OUTPUT_FILE", (directory_ / "." / "report.xml").string()}});
    EXPECT_EQ(result.status, 0);
    const std::string document = contents(xml);
    EXPECT_TRUE(document.ends_with("</testsuites>\n")) << document;
    EXPECT_EQ(document.find('e' + std::string(99, 'e')), std::string::npos);
    EXPECT_EQ(validation_errors(document), "") << document;
    EXPECT_EQ(entries(), std::vector<std::string>{"report.xml"});
}

// A test that kills its process in-process: no run goes on, and the path holds no document,
// neither an empty nor a half one, but what it held before the run.
struct CrashCase {
    std::string test;
    std::optional<std::string> earlier;  // the file there before the run
};

void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.test << (c.earlier ? " over an earlier file" : "");
}

class XmlOutputFileAfterACrash : public XmlOutputFile,
                                 public testing::WithParamInterface<CrashCase> {};

TEST_P(XmlOutputFileAfterACrash, IsLeftAsItWas) {
    const std::filesystem::path xml = directory_ / "report.xml";
    if (GetParam().earlier) {
        std::ofstream(xml) << *GetParam().earlier;
    }
    const auto result = quor_harness_testing::run_process(
        {.program = QUOR_HARNESS_FAULT_FIXTURE,
         .arguments = {"--test-threads", "1", "--exact", "fault::passes", GetParam().test},
         .environment = {{"XML_OUTPUT_FILE", xml.string()}}});
    EXPECT_TRUE(result.signal != 0 || result.status == 101) << result.status << result.err;
    if (GetParam().earlier) {
        EXPECT_EQ(contents(xml), *GetParam().earlier);
    } else {
        EXPECT_FALSE(std::filesystem::exists(xml));
    }
    // The document was being written to a file without a name, which died with the process.
    if (unnamed_files_supported()) {
        EXPECT_EQ(entries(), GetParam().earlier ? std::vector<std::string>{"report.xml"}
                                                : std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(JunitReport, XmlOutputFileAfterACrash,
                         testing::Values(CrashCase{"fault::segfaults", std::nullopt},
                                         CrashCase{"fault::segfaults", "an earlier report\n"},
                                         CrashCase{"fault::aborts", std::nullopt},
                                         CrashCase{"fault::exits_with_three", std::nullopt},
                                         CrashCase{"fault::exits_with_three",
                                                   "an earlier report\n"}));

TEST_F(XmlOutputFile, ThatIsAPipeIsWrittenThrough) {
    const std::filesystem::path fifo = directory_ / "report.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading first, so that the harness's open does not wait for a reader.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const auto result =
        run_fixture({"--exact", "fixture::passes"}, {{"XML_OUTPUT_FILE", fifo.string()}});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string document;
    std::array<char, 4096> buffer;
    for (ssize_t count; (count = ::read(reader, buffer.data(), buffer.size())) > 0;) {
        document.append(buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(reader);
    EXPECT_TRUE(document.ends_with("</testsuites>\n")) << document;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(entries(), std::vector<std::string>{"report.fifo"});
}

// Tests whose processes crash, exit and fail: the kind and line that the harness finds in the
// test's process reach the document.
TEST_F(XmlOutputFile, OfIsolatedTestsIsReadByJunitparser) {
    const std::filesystem::path xml = directory_ / "report.xml";
    const auto result = quor_harness_testing::run_process(
        {.program = QUOR_HARNESS_FAULT_FIXTURE,
         .arguments = {"--test-threads", "1", "--exact", "fault::asserts",
                       "fault::exits_with_three", "fault::passes", "fault::segfaults"},
         .environment = {{"XML_OUTPUT_FILE", xml.string()}, {"QUOR_TEST_ISOLATE", "1"}}});
    EXPECT_EQ(result.status, 101);
    expect_read(
        read_by_junitparser(xml),
        {{"asserts", "failure", "assertion `left == right` failed", "assertion", assertion_text,
          "\nthread 'fault::asserts' (ID) panicked at "
          "components/quor-harness/testing/src/fault_registry.cpp:L:C:\n"
              + assertion_text
              + "\nnote: run with `QUOR_BACKTRACE=1` environment variable to display a "
                "backtrace\n"},
         {"exits_with_three", "failure", "process exited with status 3 before reporting", "exit",
          "process exited with status 3 before reporting",
          "process exited with status 3 before reporting\n"},
         {"passes", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {"segfaults", "failure", "process ended by signal 11 (Segmentation fault)", "crash",
          "process ended by signal 11 (Segmentation fault)",
          "error: test fault::segfaults crashed: signal 11 (Segmentation fault)\n"
          "process ended by signal 11 (Segmentation fault)\n"}},
        quor_harness_fault::fault_registry());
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
