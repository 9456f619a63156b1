// The json report: exact lines of small runs, and every line of real runs and lists read back
// with a JSON parser.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/printable.hpp"
#include "report/json_line.hpp"
#include "report/utf8_repair.hpp"

namespace {

using nlohmann::json;
using quor_harness_testing::masked;
using Environment = std::map<std::string, std::string, std::less<>>;

// Runs the harness over the fixture registry with the json format and checks the output, error
// text and status it gives back. Small runs are masked and compared with baseline files, which
// pins the exact text; larger runs and lists are parsed and checked by counts and fields, since
// their order or times may vary. JsonRun reuses the same run helper for several sets of options.
// The string tests at the end call the escaping function directly, without a run.
class JsonReport : public testing::Test {
protected:
    // googletest calls this before the first test of the suite, and again for JsonRun, which
    // inherits it, so the note is consumed before these classes start a run.
    static void SetUpTestSuite() { quor_harness_testing::consume_backtrace_note(); }

    // The format option goes in front of the caller's arguments, so a test names just what it is
    // about. The vector is taken by value, and the insertion leaves the caller's own untouched.
    static quor_harness_testing::HarnessRun run(std::vector<std::string> arguments,
                                                Environment environment = {}) {
        arguments.insert(arguments.begin(), {"--format", "json"});
        return quor_harness_testing::unstable_run(quor_harness_fixture::fixture_registry(),
                                                  std::move(arguments), std::move(environment));
    }
};

// Every line of `text` parsed; a line that is not a JSON object fails the calling test.
std::vector<json> parse_lines(const std::string& text) {
    // getline would hide a missing final newline, so it is checked first. Empty text fails here
    // too, and gives an empty vector.
    EXPECT_TRUE(text.ends_with('\n')) << text;
    std::vector<json> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A line that does not parse is reported with its text and left out of the result, and the
        // lines after it are still read.
        try {
            objects.push_back(json::parse(line));
            EXPECT_TRUE(objects.back().is_object()) << line;
        } catch (const json::parse_error& error) {
            ADD_FAILURE() << error.what() << "\n" << line;
        }
    }
    return objects;
}

TEST_F(JsonReport, WritesOneObjectPerEvent) {
    const auto result = run({"--exact", "fixture::passes", "fixture::error_value_fails",
                             "fixture::ignored_with_reason", "fixture::ignored"});
    // Masking puts fixed marks in place of thread ids and source positions, so the baseline holds
    // from one run to the next.
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline("json_report/writes_one_object_per_event.jsonl",
                                             masked(result.out)));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 101);
}

TEST_F(JsonReport, CarriesTimesTheShuffleSeedAndTheOutputOfPassingTestsWhenAsked) {
    // A fixed seed makes the shuffled order repeatable, which a comparison with a baseline needs.
    const auto result = run({"--report-time", "--shuffle-seed", "2", "--show-output", "--exact",
                             "fixture::passes", "fixture::prints_on_both_streams"});
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline(
                  "json_report/"
                  "carries_times_the_shuffle_seed_and_the_output_of_passing_tests_when_asked.jsonl",
                  masked(result.out)));
    EXPECT_EQ(result.status, 0);
}

TEST_F(JsonReport, ReportsATimeLimitFailureAndTheNoteOfAnExpectedFailure) {
    // With both numbers zero, even a test that passes at once is over its time limit.
    const auto result =
        run({"--ensure-time", "--exact", "fixture::passes", "fixture::must_fail_but_passes"},
            {{"QUOR_TEST_TIME_UNIT", "0,0"}});
    EXPECT_EQ(
        masked(result.out),
        quor_harness_testing::baseline(
            "json_report/reports_a_time_limit_failure_and_the_note_of_an_expected_failure.jsonl",
            masked(result.out)));
}

TEST_F(JsonReport, AnnouncesASlowTestUnderTwoThreads) {
    // The run helper has no parameter for limits, so this test calls run_in_process itself and
    // spells out the format and unstable options. The slow test must still be running after 1000
    // ms to be announced.
    const auto result = quor_harness_testing::run_in_process(
        quor_harness_fixture::fixture_registry(),
        {.arguments = {"-Z", "unstable-options", "--format", "json", "--test-threads", "2",
                       "--exact", "fixture::slow"},
         .environment = {{"QUOR_BOOTSTRAP", "1"}},
         .limits = {.still_running_after = std::chrono::milliseconds(1000)}});
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline(
                  "json_report/announces_a_slow_test_under_two_threads.jsonl", masked(result.out)));
}

// Runs of every outcome the fixture has, read back line by line.
struct RunCase {
    // These options must not change which tests are selected, because the body expects the same
    // counts for each case.
    std::vector<std::string> arguments;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << quor_harness_testing::shown(c.arguments);
}

class JsonRun : public JsonReport, public testing::WithParamInterface<RunCase> {};

TEST_P(JsonRun, ParsesLineByLineAndAddsUp) {
    std::vector<std::string> arguments = GetParam().arguments;
    // The fixture has 13 tests; leaving out the slow one gives the 12 of test_count and the 1 of
    // filtered_out.
    arguments.insert(arguments.end(), {"--skip", "slow"});
    const auto result = run(arguments);
    const std::vector<json> events = parse_lines(result.out);
    // Fatal, because front, back and the loop between them need both a first and a last event.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().at("type"), "run");
    EXPECT_EQ(events.front().at("event"), "started");
    EXPECT_EQ(events.front().at("test_count"), 12);
    std::map<std::string, int> finished;
    std::map<std::string, std::string> outputs;
    std::vector<std::string> started;
    // Skips the opening and closing run events. Threads and shuffling may reorder what lies
    // between, so names and outcomes are collected and no order is checked.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        const json& event = events[i];
        ASSERT_EQ(event.at("type"), "test") << event;
        const std::string name = event.at("name");
        if (event.at("event") == "started") {
            started.push_back(name);
        } else {
            ++finished[event.at("event")];
            if (event.contains("output")) {
                outputs[name] = event.at("output");
            }
        }
    }
    // 6 failed, 2 ignored and 4 ok make 12, so an ignored test has a started event as well.
    EXPECT_EQ(started.size(), 12u);
    EXPECT_EQ(finished, (std::map<std::string, int>{{"failed", 6}, {"ignored", 2}, {"ok", 4}}));
    const json& end = events.back();
    EXPECT_EQ(end.at("type"), "run");
    EXPECT_EQ(end.at("event"), "failed");
    EXPECT_EQ(end.at("passed"), 4);
    EXPECT_EQ(end.at("failed"), 6);
    EXPECT_EQ(end.at("ignored"), 2);
    EXPECT_EQ(end.at("measured"), 0);
    EXPECT_EQ(end.at("filtered_out"), 1);
    // Checked in the cases without --report-time too: the closing event has its time regardless of
    // that option.
    EXPECT_TRUE(end.at("time").is_number());
    // The captured bytes come back as the report shows them: invalid UTF-8 replaced.
    EXPECT_EQ(outputs.at("fixture::prints_invalid_utf8"),
              "tile \xEF\xBF\xBD\xEF\xBF\xBD name \xEF\xBF\xBD end\nError: bad bytes\n");
    EXPECT_EQ(masked(outputs.at("fixture::assertion_fails")),
              "checking the tile count\n\nthread 'fixture::assertion_fails' (ID) panicked at "
              "components/quor-harness/testing/src/fixture_registry.cpp:L:C:\n"
              "assertion `left == right` failed\n  left: 4\n right: 5\n");
    EXPECT_EQ(result.status, 101);
}

INSTANTIATE_TEST_SUITE_P(JsonReport, JsonRun,
                         testing::Values(RunCase{{}}, RunCase{{"--test-threads", "2"}},
                                         RunCase{{"--report-time", "--test-threads", "2"}},
                                         RunCase{{"--show-output", "--shuffle"}}));

TEST_F(JsonReport, ListsEveryRegistryFieldOfTheSelectedTests) {
    const auto result = run({"--list"});
    const std::vector<json> objects = parse_lines(result.out);
    // 13 tests and the closing object. The indices below are places in the fixture registry, so a
    // test added ahead of them shifts them, and the counts here and in JsonRun change with it.
    ASSERT_EQ(objects.size(), 14u);
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(objects[i].at("type"), "test");
        EXPECT_EQ(objects[i].at("event"), "discovered");
        EXPECT_EQ(objects[i].at("source_path"),
                  "components/quor-harness/testing/src/fixture_registry.cpp");
        EXPECT_EQ(objects[i].at("kind"), "unit");
    }
    // The position is the registry's own (where the test's name stands, which the registry
    // test checks against the file).
    const quor_harness::TestEntry& ignored_with_reason =
        *quor_harness_fixture::fixture_registry()[4];
    // The whole object is compared, so an extra or missing field fails as well. Positions are
    // filled in from the registry and need no edit when the fixture's source moves.
    json expected = json::parse(R"({
        "type": "test", "event": "discovered", "name": "fixture::ignored_with_reason",
        "ignore": true, "ignore_message": "needs a tile array",
        "source_path": "components/quor-harness/testing/src/fixture_registry.cpp",
        "expected_failure": null, "compile_fail": false, "no_run": false, "kind": "unit"})");
    expected["start_line"] = ignored_with_reason.start_line;
    expected["start_col"] = ignored_with_reason.start_col;
    expected["end_line"] = ignored_with_reason.end_line;
    expected["end_col"] = ignored_with_reason.end_col;
    // The name has 19 characters, so end_col stands one past the last of them.
    ASSERT_EQ(ignored_with_reason.end_col - ignored_with_reason.start_col,
              std::string_view("ignored_with_reason").size());
    EXPECT_EQ(objects[4], expected);
    EXPECT_EQ(objects[5].at("name"), "fixture::must_fail_and_fails");
    // expected_failure has three forms: null for a test that should pass, an object with a null
    // text where any failure will do, and one with the text to be found.
    EXPECT_EQ(objects[5].at("expected_failure"), json::parse(R"({"containing": null})"));
    EXPECT_EQ(objects[8].at("name"), "fixture::must_fail_with_text");
    EXPECT_EQ(objects[8].at("expected_failure"), json::parse(R"({"containing": "no tile"})"));
    EXPECT_EQ(objects[9].at("name"), "fixture::passes");
    EXPECT_EQ(objects[9].at("ignore"), false);
    // The key must be there with a null value; at() throws if it is absent.
    EXPECT_EQ(objects[9].at("ignore_message"), nullptr);
    EXPECT_EQ(objects[13], json::parse(R"({"type": "list", "event": "finished", "tests": 13,
                                           "benchmarks": 0})"));
    EXPECT_EQ(result.status, 0);
}

TEST_F(JsonReport, ListOfNoTestIsItsClosingObject) {
    const auto result = run({"--list", "--exact", "nothing"});
    // Compared as text, not parsed, which also pins the key order and the lack of spaces.
    EXPECT_EQ(result.out,
              "{\"type\":\"list\",\"event\":\"finished\",\"tests\":0,\"benchmarks\":0}\n");
}

TEST_F(JsonReport, TheLogFileWarningGoesToStandardError) {
    const std::string path = testing::TempDir() + "quor-harness-json.log";
    const auto result = run({"--logfile", path, "--exact", "fixture::passes"});
    EXPECT_EQ(result.err, "warning: `--logfile` is deprecated\n");
    // Run started, test started, test result, run finished: a warning on standard output would add
    // a line that does not parse.
    EXPECT_EQ(parse_lines(result.out).size(), 4u);
    std::remove(path.c_str());
}

struct EscapeCase {
    // May hold control characters and invalid UTF-8, so PrintTo shows it through printable.
    std::string text;
    // The expected literal with its surrounding quotes.
    std::string json;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << quor_harness_testing::printable(c.text);
}

class JsonString : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonString, EscapesAsRfc8259Asks) {
    EXPECT_EQ(quor_harness::json_string(GetParam().text), GetParam().json);
}

// The control case gives its length, as the leading NUL would otherwise end the string; 0x7f stays
// unescaped. The bytes ff and fe become one replacement character each, while the cut-off sequence
// e2 82 becomes a single one.
INSTANTIATE_TEST_SUITE_P(
    JsonReport, JsonString,
    testing::Values(EscapeCase{"", R"("")"}, EscapeCase{R"(say "hi")", R"("say \"hi\"")"},
                    EscapeCase{R"(C:\tiles)", R"("C:\\tiles")"},
                    EscapeCase{"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
                    EscapeCase{std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f)"
                                                                 "\x7f\""},
                    EscapeCase{"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
                    EscapeCase{"bad \xff\xfe end \xe2\x82",
                               "\"bad \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD\""},
                    EscapeCase{"/", R"("/")"}));

TEST(JsonStringOfEveryByte, ReadsBackAsTheRepairedText) {
    std::string every_byte;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int byte = 0; byte < 256; ++byte) {
        every_byte.push_back(static_cast<char>(byte));
    }
    const json parsed = json::parse(quor_harness::json_string(every_byte));
    // The bytes from 0x80 up form no valid UTF-8 in this order, so the text read back is compared
    // with the repaired input, not the raw one.
    EXPECT_EQ(parsed.get<std::string>(), quor_harness::replace_invalid_utf8(every_byte));
}

}  // namespace
