// Each test's run time on its report line, the thresholds per kind of test, and the time limit
// that --ensure-time enforces.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/fixtures.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"

namespace {

using quor_harness_testing::masked;
using quor_harness_testing::unstable_run;
using Environment = std::map<std::string, std::string, std::less<>>;

class TimeReport : public testing::Test {
protected:
    // GoogleTest calls this once before the first test of a suite. TimeColour and
    // MalformedThreshold inherit it and get a call of their own; ThresholdsPerKind has another
    // base and does not.
    static void SetUpTestSuite() { quor_harness_testing::consume_backtrace_note(); }

    // The environment is handed over as a map, so a case can set threshold variables without
    // changing those of the test process. Left out, it is empty and the default thresholds apply.
    static quor_harness_testing::HarnessRun run(std::vector<std::string> arguments,
                                                Environment environment = {}) {
        return unstable_run(quor_harness_fixture::fixture_registry(), std::move(arguments),
                            std::move(environment));
    }
};

// With --exact the names must match in full. They pick 3 of the 13 fixture tests, one for each
// outcome, which is where "10 filtered out" comes from.
const std::vector<std::string> three_outcomes{
    "--exact", "fixture::passes", "fixture::error_value_fails", "fixture::ignored_with_reason"};

// The base is taken by value, so the shared three_outcomes list is not changed by adding options
// to it.
std::vector<std::string> with(std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// The raw string begins with a line break straight after the parenthesis. That is the blank line
// before "failures:", so this text can be appended directly to the last test line.
constexpr std::string_view error_value_failure = R"(
failures:

---- fixture::error_value_fails stdout ----
Error: the tile count was 7


failures:
    fixture::error_value_fails
)";

constexpr std::string_view three_outcomes_summary =
    "\ntest result: FAILED. 1 passed; 1 failed; 1 ignored; 0 measured; 10 filtered out; "
    "finished in X.XXs\n\n";

// The ignored test has no time, since it never ran. The lines come in order of name, not in the
// order in which the arguments give the names.
TEST_F(TimeReport, PrettyShowsTheTimeAfterTheResultOfEachTestThatRan) {
    const auto result = run(with(three_outcomes, {"--report-time"}));
    EXPECT_EQ(masked(result.out), R"(
running 3 tests
test fixture::error_value_fails ... FAILED <X.XXXs>
test fixture::ignored_with_reason ... ignored, needs a tile array
test fixture::passes ... ok <X.XXXs>
)" + std::string(error_value_failure) + std::string(three_outcomes_summary));
    EXPECT_EQ(result.status, 101);
}

// Two threads may finish in either order, so the test lines cannot be compared as one text. The
// fixed head and tail are cut off, and the lines between them are sorted before the comparison.
TEST_F(TimeReport, PrettyWithTwoThreads) {
    const auto result = run(with(three_outcomes, {"--report-time", "--test-threads", "2"}));
    const std::string out = masked(result.out);
    const std::string head = "\nrunning 3 tests\n";
    const std::string tail = std::string(error_value_failure) + std::string(three_outcomes_summary);
    // This has to stop the test on a mismatch: the length computed below is unsigned and would
    // wrap around if the output were shorter than head and tail together.
    ASSERT_TRUE(out.starts_with(head) && out.ends_with(tail)) << out;
    std::istringstream lines(out.substr(head.size(), out.size() - head.size() - tail.size()));
    std::vector<std::string> test_lines;
    for (std::string line; std::getline(lines, line);) {
        test_lines.push_back(line);
    }
    std::ranges::sort(test_lines);
    EXPECT_EQ(test_lines, (std::vector<std::string>{
                              "test fixture::error_value_fails ... FAILED <X.XXXs>",
                              "test fixture::ignored_with_reason ... ignored, needs a tile array",
                              "test fixture::passes ... ok <X.XXXs>"}));
}

// In the terse form only the failure gets a line of its own and so has room for a time. The
// ignored and the passing test are the single characters "i" and ".", without one.
TEST_F(TimeReport, TerseCarriesItOnTheLineOfAFailedTest) {
    const auto result = run(with(three_outcomes, {"--report-time", "-q"}));
    EXPECT_EQ(masked(result.out),
              "\nrunning 3 tests\nfixture::error_value_fails --- FAILED <X.XXXs>\ni."
                  + std::string(error_value_failure) + std::string(three_outcomes_summary));
}

// ANSI escape sequences: 32, 31 and 33 select the foreground colour, and 0 returns to the default.
constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view yellow = "\x1b[33m";
constexpr std::string_view reset = "\x1b[0m";

std::string painted(std::string_view colour, std::string_view text) {
    return std::string(colour) + std::string(text) + std::string(reset);
}

struct ColourCase {
    std::string thresholds;  // of unit tests; empty: the defaults
    std::string time;        // the time as the line shows it
};

// GoogleTest finds this by the argument's type and uses it to describe the parameter of a failing
// case. It must stay in the namespace of ColourCase to be found.
void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << "QUOR_TEST_TIME_UNIT=" << c.thresholds;
}

class TimeColour : public TimeReport, public testing::WithParamInterface<ColourCase> {};

TEST_P(TimeColour, TellsHowTheTimeComparesWithTheThresholds) {
    Environment environment;
    // An empty string here stands for leaving the variable out. Passing it on as a value would be
    // refused, as the malformed cases below show.
    if (!GetParam().thresholds.empty()) {
        environment.emplace("QUOR_TEST_TIME_UNIT", GetParam().thresholds);
    }
    const auto result =
        run({"--report-time", "--color", "always", "--exact", "fixture::passes"}, environment);
    // Only the beginning is compared, up to the end of the test's line, because the colour of the
    // time is all that matters here. The word "ok" stays green even when the time is red.
    EXPECT_TRUE(masked(result.out)
                    .starts_with("\nrunning 1 test\ntest fixture::passes ... "
                                 + painted(green, "ok") + " " + GetParam().time + "\n"))
        << result.out;
}

// A threshold of 0 is reached by any run and one of 60000 ms is far out of reach. So "0,60000"
// passes only the warning and gives yellow, while "0,0" passes both and gives red, the critical
// colour winning.
INSTANTIATE_TEST_SUITE_P(TimeReport, TimeColour,
                         testing::Values(ColourCase{"", "<X.XXXs>"},
                                         ColourCase{"60000,120000", "<X.XXXs>"},
                                         ColourCase{"0,60000", painted(yellow, "<X.XXXs>")},
                                         ColourCase{"0,0", painted(red, "<X.XXXs>")}));

// The thresholds of 0 would make this time red if colours were on, so plain text here shows that
// they are left out and not merely that the time was short.
TEST_F(TimeReport, TimesAreNotColouredWithoutColour) {
    const auto result =
        run({"--report-time", "--exact", "fixture::passes"}, {{"QUOR_TEST_TIME_UNIT", "0,0"}});
    EXPECT_TRUE(masked(result.out)
                    .starts_with("\nrunning 1 test\ntest fixture::passes ... ok "
                                 "<X.XXXs>\n"))
        << result.out;
}

// Both tests that ran are over a limit of 0, but the one that failed by itself keeps its own
// failure and is listed only under "failures". The passing one moves to the time limit section,
// giving 0 passed and 2 failed. No times are shown, as --report-time is not given.
TEST_F(TimeReport, EnsureTimeFailsAPassingTestOverItsCriticalThreshold) {
    const auto result =
        run(with(three_outcomes, {"--ensure-time"}), {{"QUOR_TEST_TIME_UNIT", "0,0"}});
    EXPECT_EQ(masked(result.out), R"(
running 3 tests
test fixture::error_value_fails ... FAILED
test fixture::ignored_with_reason ... ignored, needs a tile array
test fixture::passes ... FAILED (time limit exceeded)
)" + std::string(error_value_failure) + R"(
failures (time limit exceeded):

failures (time limit exceeded):
    fixture::passes

test result: FAILED. 0 passed; 2 failed; 1 ignored; 0 measured; 10 filtered out; finished in X.XXs

)");
    EXPECT_EQ(result.status, 101);
}

// The test itself passes, but going over the limit brings its captured output into the report as
// for a failure. With both options given, the reason comes before the time, and the time is
// painted red.
TEST_F(TimeReport, EnsureTimeShowsTheOutputOfATestOverItsLimit) {
    const auto result = run({"--ensure-time", "--report-time", "--color", "always", "--exact",
                             "fixture::prints_on_both_streams"},
                            {{"QUOR_TEST_TIME_UNIT", "0,0"}});
    EXPECT_EQ(masked(result.out), "\nrunning 1 test\ntest fixture::prints_on_both_streams ... "
                                      + painted(red, "FAILED") + " (time limit exceeded) "
                                      + painted(red, "<X.XXXs>") + "\n" + R"(
failures (time limit exceeded):

---- fixture::prints_on_both_streams stdout ----
to standard output
to standard error


failures (time limit exceeded):
    fixture::prints_on_both_streams
)" + "\ntest result: " + painted(red, "FAILED")
                                      + ". 0 passed; 1 failed; 0 ignored; 0 measured; 12 "
                                        "filtered out; finished in X.XXs\n\n");
}

TEST_F(TimeReport, EnsureTimeInTheTerseReport) {
    const auto result =
        run({"--ensure-time", "-q", "--test-threads", "2", "--exact", "fixture::passes"},
            {{"QUOR_TEST_TIME_UNIT", "0,0"}});
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline("time_report/ensure_time_in_the_terse_report.txt",
                                             masked(result.out)));
}

// The warning threshold of 0 is passed and the critical one of a minute is not. Only the critical
// one can fail a test, so the status stays 0.
TEST_F(TimeReport, EnsureTimeLetsATestOverItsWarningThresholdPass) {
    const auto result =
        run({"--ensure-time", "--exact", "fixture::passes"}, {{"QUOR_TEST_TIME_UNIT", "0,60000"}});
    EXPECT_TRUE(masked(result.out).starts_with("\nrunning 1 test\ntest fixture::passes ... ok\n"))
        << result.out;
    EXPECT_EQ(result.status, 0);
}

using quor_harness_testing::passing;

// A kind of test, the variables set for its run, and whether the test must then be over its limit.
struct KindCase {
    quor_harness::TestKind kind;
    Environment environment;
    bool over_limit;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    for (const auto& [name, value] : c.environment) {
        *os << name << "=" << value << " ";
    }
}

// Not based on TimeReport, because its run() is tied to the fixture registry and these cases need
// a test whose kind they choose.
class ThresholdsPerKind : public testing::TestWithParam<KindCase> {};

TEST_P(ThresholdsPerKind, ComeFromTheVariableOfTheTestsKind) {
    // A registry of one passing test, so a failed run can only come from the time limit.
    const quor_harness_testing::GeneratedRegistry generated(
        {{.name = "kinds::a", .function = &passing, .kind = GetParam().kind}});
    const auto result = unstable_run(generated.registry(), {"--ensure-time", "--test-threads", "2"},
                                     GetParam().environment);
    const std::string line = GetParam().over_limit
                                 ? "test kinds::a ... FAILED (time limit exceeded)\n"
                                 : "test kinds::a ... ok\n";
    EXPECT_TRUE(masked(result.out).starts_with("\nrunning 1 test\n" + line)) << result.out;
    EXPECT_EQ(result.status, GetParam().over_limit ? 101 : 0);
}

using quor_harness::TestKind;
// Sets all three variables to limits that any run exceeds, so that a test which still passes
// cannot be subject to any of them.
const Environment every_limit_zero{{"QUOR_TEST_TIME_UNIT", "0,0"},
                                   {"QUOR_TEST_TIME_INTEGRATION", "0,0"},
                                   {"QUOR_TEST_TIME_DOCUMENTATION", "0,0"}};

// Each of the three kinds comes twice: with its own variable at "0,0", which must fail it, and
// with another kind's variable at "0,0", which must leave it on its defaults and let it pass.
INSTANTIATE_TEST_SUITE_P(
    TimeReport, ThresholdsPerKind,
    testing::Values(KindCase{TestKind::Unit, {{"QUOR_TEST_TIME_UNIT", "0,0"}}, true},
                    KindCase{TestKind::Unit, {{"QUOR_TEST_TIME_INTEGRATION", "0,0"}}, false},
                    KindCase{TestKind::Integration, {{"QUOR_TEST_TIME_INTEGRATION", "0,0"}}, true},
                    KindCase{TestKind::Integration, {{"QUOR_TEST_TIME_UNIT", "0,0"}}, false},
                    KindCase{
                        TestKind::Documentation, {{"QUOR_TEST_TIME_DOCUMENTATION", "0,0"}}, true},
                    KindCase{TestKind::Documentation, {{"QUOR_TEST_TIME_UNIT", "0,0"}}, false},
                    // A test of unspecified kind has no time limit.
                    KindCase{TestKind::Unspecified, every_limit_zero, false}));

// The last field is the part of the message after "but", without the line break.
struct MalformedCase {
    std::string variable;
    std::string value;
    std::string why;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.variable << "=" << c.value;
}

class MalformedThreshold : public TimeReport, public testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedThreshold, IsRefusedBeforeAnyTestRuns) {
    const MalformedCase& c = GetParam();
    // Either option alone is enough to have the thresholds read. Empty standard output shows that
    // the refusal comes before the "running 1 test" header.
    for (const char* option : {"--report-time", "--ensure-time"}) {
        const auto result = run({option, "--exact", "fixture::passes"}, {{c.variable, c.value}});
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "error: " + c.variable + " is \"" + c.value + "\", but " + c.why + "\n");
        EXPECT_EQ(result.status, 101);
    }
}

constexpr std::string_view two_numbers = "it should be two numbers of milliseconds, WARN,CRITICAL";

// Builds the message for a value that is not two numbers. An empty error leaves out the bracketed
// part; otherwise "x,100" ends in "WARN,CRITICAL (error: invalid digit found in string)".
MalformedCase malformed(std::string variable, std::string value, std::string_view error) {
    return {
        std::move(variable), std::move(value),
        std::string(two_numbers) + (error.empty() ? "" : " (error: " + std::string(error) + ")")};
}

// Without a comma there is no second number to parse, so "100" and "" carry no parse error. Signs,
// spaces and a third number count as invalid digits. 9223372036855 ms is 9223372036855000000 ns,
// just above the signed 64-bit maximum of 9223372036854775807. The last case parses well and fails
// only on order, so it has a text of its own.
INSTANTIATE_TEST_SUITE_P(
    TimeReport, MalformedThreshold,
    testing::Values(
        malformed("QUOR_TEST_TIME_UNIT", "100", ""), malformed("QUOR_TEST_TIME_UNIT", "", ""),
        malformed("QUOR_TEST_TIME_UNIT", "x,100", "invalid digit found in string"),
        malformed("QUOR_TEST_TIME_UNIT", ",100", "cannot parse integer from empty string"),
        malformed("QUOR_TEST_TIME_INTEGRATION", "100,", "cannot parse integer from empty string"),
        malformed("QUOR_TEST_TIME_INTEGRATION", "1,2,3", "invalid digit found in string"),
        malformed("QUOR_TEST_TIME_DOCUMENTATION", "-1,100", "invalid digit found in string"),
        malformed("QUOR_TEST_TIME_DOCUMENTATION", "1, 2", "invalid digit found in string"),
        // More milliseconds than a count of nanoseconds holds.
        malformed("QUOR_TEST_TIME_UNIT", "1,9223372036855",
                  "number too large to fit in target type"),
        malformed("QUOR_TEST_TIME_UNIT", "1,99999999999999999999",
                  "number too large to fit in target type"),
        MalformedCase{"QUOR_TEST_TIME_UNIT", "200,100",
                      "its warning time must not be over its critical time"}));

// The value "x" would be refused with --report-time or --ensure-time. Without them it must go
// unnoticed, so a bad variable cannot break an ordinary run.
TEST_F(TimeReport, TheThresholdVariablesAreReadOnlyWhenTimesMatter) {
    const auto result = run({"--exact", "fixture::passes"}, {{"QUOR_TEST_TIME_UNIT", "x"}});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// One millisecond below the refused value: 9223372036854000000 ns still fits in a signed 64-bit
// count. Both numbers are the same, which is allowed, as the warning time only must not be over
// the critical one.
TEST_F(TimeReport, TheLargestThresholdsAreAccepted) {
    const auto result = run({"--ensure-time", "--exact", "fixture::passes"},
                            {{"QUOR_TEST_TIME_UNIT", "9223372036854,9223372036854"}});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

}  // namespace
