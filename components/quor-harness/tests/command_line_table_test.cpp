// Command lines and what the harness answers: standard output, standard error, exit status.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"

namespace {

using quor_harness_testing::masked;
using quor_harness_testing::run_in_process;

// Feeds command lines to the harness in process and compares its complete answer with a table.
// Each row is a Case, and the single test body of CommandLine runs it and checks output, error
// text and exit status. The tables follow the stages a command line goes through: parsing, the
// gate for unstable options, the values of arguments, and the choice of tests. refused() builds
// the rows that end in an error, and summary() builds the closing line of those that run tests.
struct Case {
    std::vector<std::string> arguments;
    // Compared after masking, so a run time is written here as X.XX.
    std::string out;
    // Compared as it stands, with no masking.
    std::string err;
    // In these tables 101 goes with a refused command line and 0 with the others; no row runs a
    // failing test.
    int status;
    // Stands last and has a default, so a braced row may end at status.
    bool bootstrap = false;  // the development toolchain's variable is set
};

// Prints the arguments alone. The two rows for {"-Z", "other"} therefore look the same in a
// failure message and differ only in bootstrap.
void PrintTo(const Case& c, std::ostream* os) {
    *os << quor_harness_testing::shown(c.arguments);
}

// Has no state of its own; a new command line needs only a new row in one of the tables.
class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, AnswersExactly) {
    const Case& c = GetParam();
    // One thread keeps the result lines in a fixed order, which an exact comparison needs. Setting
    // it here rather than by an option leaves --test-threads free for the rows that examine it.
    std::map<std::string, std::string, std::less<>> environment{{"QUOR_TEST_THREADS", "1"}};
    // The variable is added only on request, because without it -Z itself is refused, whatever its
    // value.
    if (c.bootstrap) {
        environment.emplace("QUOR_BOOTSTRAP", "1");
    }
    const auto run = run_in_process(quor_harness_fixture::fixture_registry(),
                                    {.arguments = c.arguments, .environment = environment});
    // These are EXPECT checks, so one run reports a wrong output, error text and status together.
    EXPECT_EQ(masked(run.out), c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
}

// Gives the parts that refusals share: refused({"-x"}, "Unrecognized option: 'x'") expects the
// error text "error: Unrecognized option: 'x'\n" and status 101. The empty output is a check too:
// nothing may be printed before a command line is refused.
Case refused(std::vector<std::string> arguments, std::string message, bool bootstrap = false) {
    return {std::move(arguments), "", "error: " + message + "\n", 101, bootstrap};
}

// Messages name an option without its dashes or value, so --frobnicate=3 is reported as
// 'frobnicate'. In the cluster -qx the q is accepted and only x is reported. The short and long
// forms are one option: -q with --quiet is a repeat, reported under the long name.
INSTANTIATE_TEST_SUITE_P(
    OptionParser, CommandLine,
    testing::Values(
        refused({"--frobnicate"}, "Unrecognized option: 'frobnicate'"),
        refused({"--frobnicate=3"}, "Unrecognized option: 'frobnicate'"),
        refused({"-x"}, "Unrecognized option: 'x'"), refused({"-qx"}, "Unrecognized option: 'x'"),
        refused({"--nocapture", "--logfile"}, "Argument to option 'logfile' missing"),
        refused({"--skip"}, "Argument to option 'skip' missing"),
        refused({"-Z"}, "Argument to option 'Z' missing"),
        refused({"--list=yes"}, "Option 'list' does not take an argument"),
        refused({"--exact", "a", "--exact"}, "Option 'exact' given more than once"),
        refused({"-q", "--quiet"}, "Option 'quiet' given more than once"),
        refused({"--color", "auto", "--color=never"}, "Option 'color' given more than once"),
        refused({"--nocapture", "--nocapture"}, "Option 'nocapture' given more than once"),
        // Parsing comes before everything else, --help included.
        refused({"--help", "--frobnicate"}, "Unrecognized option: 'frobnicate'")));

// The checks come in layers. First -Z needs the development toolchain, then its value must be
// known, so {"-Z", "other"} gets a different message with and without bootstrap. After that an
// unstable option needs the switch, and this is examined before the clash of --ignored with
// --include-ignored. The value of --format comes later: with json and zero threads together, the
// threads are reported.
INSTANTIATE_TEST_SUITE_P(
    UnstableOptions, CommandLine,
    testing::Values(
        refused({"-Z", "unstable-options"},
                "the option `Z` is only accepted by the development toolchain"),
        refused({"-Z", "other"}, "the option `Z` is only accepted by the development toolchain"),
        refused({"-Z", "other"}, "Unrecognized option to `Z`", true),
        refused({"-Zother", "--shuffle"}, "Unrecognized option to `Z`", true),
        refused({"--force-run-in-process"},
                "the option `--force-run-in-process` needs `-Z unstable-options`"),
        refused({"--exclude-must-fail"},
                "the option `--exclude-must-fail` needs `-Z unstable-options`"),
        refused({"--fail-fast"}, "the option `--fail-fast` needs `-Z unstable-options`"),
        refused({"--report-time"}, "the option `--report-time` needs `-Z unstable-options`"),
        refused({"--ensure-time"}, "the option `--ensure-time` needs `-Z unstable-options`"),
        refused({"--shuffle"}, "the option `--shuffle` needs `-Z unstable-options`"),
        refused({"--shuffle-seed", "7"}, "the option `--shuffle-seed` needs `-Z unstable-options`"),
        refused({"--format", "json"}, "the option `--format json` needs `-Z unstable-options`"),
        refused({"--format=junit"}, "the option `--format junit` needs `-Z unstable-options`"),
        // Examined in a fixed order, whatever the order on the command line.
        refused({"--shuffle", "--fail-fast", "--force-run-in-process"},
                "the option `--force-run-in-process` needs `-Z unstable-options`"),
        refused({"--shuffle-seed", "1", "--ensure-time"},
                "the option `--ensure-time` needs `-Z unstable-options`"),
        refused({"--ignored", "--include-ignored", "--shuffle"},
                "the option `--shuffle` needs `-Z unstable-options`"),
        refused({"--format", "json", "--test-threads", "0"},
                "argument for --test-threads must not be 0"),
        refused(
            {"-Zunstable-options", "--shuffle-seed", "x"},
            "argument for --shuffle-seed must be a number (error: invalid digit found in string)",
            true),
        // A junit list is the plain list.
        Case{
            {"-Z", "unstable-options", "--format", "junit", "--list", "--exact", "fixture::passes"},
            "fixture::passes: test\n\n1 test, 0 benchmarks\n",
            "",
            0,
            true}));

// Rows with two mistakes fix the order of the checks: the clash of the ignored options, then
// --test-threads, then --color, then --format. A zero parses as a number and so has a message of
// its own, while "-1" is taken as the value and fails on its sign. "--test-threads=" supplies an
// empty value, which is not a missing argument. The twenty nines exceed even an unsigned 64-bit
// integer, about 1.8e19. Format names are case-sensitive, so JSON is refused.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(
        refused({"--include-ignored", "--ignored"},
                "the options --include-ignored and --ignored are mutually exclusive"),
        refused({"--ignored", "--include-ignored", "--test-threads", "0"},
                "the options --include-ignored and --ignored are mutually exclusive"),
        refused({"--test-threads", "0"}, "argument for --test-threads must not be 0"),
        refused({"--test-threads", "two"},
                "argument for --test-threads must be a number > 0 (error: invalid digit found in "
                "string)"),
        refused({"--test-threads", "-1"},
                "argument for --test-threads must be a number > 0 (error: invalid digit found in "
                "string)"),
        refused(
            {"--test-threads="},
            "argument for --test-threads must be a number > 0 (error: cannot parse integer from "
            "empty string)"),
        refused(
            {"--test-threads", "99999999999999999999"},
            "argument for --test-threads must be a number > 0 (error: number too large to fit in "
            "target type)"),
        refused({"--test-threads", "x", "--color", "pink"},
                "argument for --test-threads must be a number > 0 (error: invalid digit found in "
                "string)"),
        refused({"--color", "pink", "--format", "xml"},
                "argument for --color must be auto, always, or never (was pink)"),
        refused({"--format", "xml"},
                "argument for --format must be pretty, terse, json or junit (was xml)"),
        refused({"-q", "--format", "JSON"},
                "argument for --format must be pretty, terse, json or junit (was JSON)")));

// Begins with the semicolon, so the counts passed to summary() must end without one.
constexpr std::string_view summary_tail = "; finished in X.XXs\n\n";

// The leading "\n" makes the blank line between the last result and the summary. The counts must
// add up to the 13 tests of the registry: 1 passed, 2 ignored and 10 filtered out, for example.
std::string summary(std::string_view counts, bool ok = true) {
    return std::string("\ntest result: ") + (ok ? "ok" : "FAILED") + ". " + std::string(counts)
           + std::string(summary_tail);
}

// A filter matches part of a name unless --exact is given, several filters add up, and --skip wins
// over them. So "passes" finds fixture::passes and fixture::must_fail_but_passes, and --skip must
// leaves 1 test to run and 12 filtered out. --ignored takes only the ignored tests and runs them,
// while --include-ignored runs them beside the others. An empty list has no blank line before its
// count. Adding --test to --bench makes the tests run again.
INSTANTIATE_TEST_SUITE_P(
    Selection, CommandLine,
    testing::Values(
        Case{{"--list", "--exact", "fixture::passes"},
             "fixture::passes: test\n\n1 test, 0 benchmarks\n",
             "",
             0},
        Case{{"--list", "no-such-test"}, "0 tests, 0 benchmarks\n", "", 0},
        // The unstable switch alone changes nothing.
        Case{{"-Z", "unstable-options", "--list", "--exact", "fixture::passes"},
             "fixture::passes: test\n\n1 test, 0 benchmarks\n",
             "",
             0,
             true},
        Case{
            {"--list", "ignored"},
            "fixture::ignored: test\nfixture::ignored_with_reason: test\n\n2 tests, 0 benchmarks\n",
            "",
            0},
        Case{
            {"--ignored", "--list"},
            "fixture::ignored: test\nfixture::ignored_with_reason: test\n\n2 tests, 0 benchmarks\n",
            "",
            0},
        Case{{"must_fail", "--list", "--skip", "text", "--skip=fails"},
             "fixture::must_fail_but_passes: test\n\n1 test, 0 benchmarks\n",
             "",
             0},
        Case{{"fixture::slow", "--exact", "--list", "fixture::passes", "--skip", "fixture::passes"},
             "fixture::slow: test\n\n1 test, 0 benchmarks\n",
             "",
             0},
        // Exact filters must equal a whole name.
        Case{{"--exact", "passes"},
             "\nrunning 0 tests\n"
                 + summary("0 passed; 0 failed; 0 ignored; 0 measured; 13 filtered out"),
             "",
             0},
        // After "--" everything is a filter.
        Case{{"--", "--list"},
             "\nrunning 0 tests\n"
                 + summary("0 passed; 0 failed; 0 ignored; 0 measured; 13 filtered out"),
             "",
             0},
        Case{{"--exact", "fixture::passes", "fixture::ignored_with_reason", "fixture::ignored"},
             "\nrunning 3 tests\n"
             "test fixture::ignored ... ignored\n"
             "test fixture::ignored_with_reason ... ignored, needs a tile array\n"
             "test fixture::passes ... ok\n"
                 + summary("1 passed; 0 failed; 2 ignored; 0 measured; 10 filtered out"),
             "",
             0},
        Case{{"--include-ignored", "ignored"},
             "\nrunning 2 tests\n"
             "test fixture::ignored ... ok\n"
             "test fixture::ignored_with_reason ... ok\n"
                 + summary("2 passed; 0 failed; 0 ignored; 0 measured; 11 filtered out"),
             "",
             0},
        Case{{"--ignored", "with_reason"},
             "\nrunning 1 test\n"
             "test fixture::ignored_with_reason ... ok\n"
                 + summary("1 passed; 0 failed; 0 ignored; 0 measured; 12 filtered out"),
             "",
             0},
        // Benchmarks only: the registry has none, so its tests are reported ignored.
        Case{{"--bench", "--exact", "fixture::passes", "fixture::ignored_with_reason"},
             "\nrunning 2 tests\n"
             "test fixture::ignored_with_reason ... ignored, needs a tile array\n"
             "test fixture::passes ... ignored\n"
                 + summary("0 passed; 0 failed; 2 ignored; 0 measured; 11 filtered out"),
             "",
             0},
        Case{{"--bench", "--test", "--exact", "fixture::passes"},
             "\nrunning 1 test\ntest fixture::passes ... ok\n"
                 + summary("1 passed; 0 failed; 0 ignored; 0 measured; 12 filtered out"),
             "",
             0},
        Case{{"passes", "--skip", "must"},
             "\nrunning 1 test\ntest fixture::passes ... ok\n"
                 + summary("1 passed; 0 failed; 0 ignored; 0 measured; 12 filtered out"),
             "",
             0}));

}  // namespace
