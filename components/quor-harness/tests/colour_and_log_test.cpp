// Colouring of the report, on a terminal and elsewhere, and the log file.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"

namespace {

using quor_harness_testing::masked;
using quor_harness_testing::run_in_process;

// Runs the harness on a registry of fixture tests and compares what it writes: which words are
// painted, when colour is chosen, and what the log file holds. ColourOnATerminal starts the
// fixture program on a pseudo-terminal; the other tests call run_in_process(), where
// out_is_terminal stands in for a terminal. The names listed here give one pass, one failure and
// one ignored test on a single thread, and with() appends the options a test is about.
const std::vector<std::string> three_outcomes{"--test-threads=1", "--exact", "fixture::passes",
                                              "fixture::error_value_fails",
                                              "fixture::ignored_with_reason"};

// The reports are compared byte for byte, so another sequence for the same colour, such as a bold
// green, would fail these tests.
constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view yellow = "\x1b[33m";
constexpr std::string_view reset = "\x1b[0m";

// The reset follows the text directly: painted(green, "ok") is "\x1b[32mok\x1b[0m", so whatever
// comes next is plain again.
std::string painted(std::string_view colour, std::string_view text) {
    return std::string(colour) + std::string(text) + std::string(reset);
}

// Both lists are taken by value, so the shared three_outcomes is copied and never changed. Its 5
// arguments with {"--color", "always"} make 7, the options standing after the test names.
std::vector<std::string> with(std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

TEST(Colour, AlwaysPaintsTheResultWords) {
    const auto result = run_in_process(quor_harness_fixture::fixture_registry(),
                                       {.arguments = with(three_outcomes, {"--color", "always"})});
    // Only the result word is painted; the reason after "ignored" and the counts after "FAILED"
    // stand outside the reset. Results come in name order, although the command line names
    // fixture::passes first. The run time varies, hence masked().
    EXPECT_EQ(masked(result.out),
              "\nrunning 3 tests\n"
              "test fixture::error_value_fails ... " + painted(red, "FAILED") + "\n"
              "test fixture::ignored_with_reason ... " + painted(yellow, "ignored") +
                  ", needs a tile array\n"
              "test fixture::passes ... " + painted(green, "ok") + "\n"
              "\nfailures:\n\n---- fixture::error_value_fails stdout ----\n"
              "Error: the tile count was 7\n\n\nfailures:\n    fixture::error_value_fails\n"
              "\ntest result: " + painted(red, "FAILED") +
                  ". 1 passed; 1 failed; 1 ignored; 0 measured; 10 filtered out; "
                  "finished in X.XXs\n\n");
}

TEST(Colour, AlwaysPaintsTheTerseCharacters) {
    const auto result =
        run_in_process(quor_harness_fixture::fixture_registry(),
                       {.arguments = with(three_outcomes, {"--color=always", "-q"})});
    // A failure gets a line of its own with its name, while the ignored and passed tests shrink to
    // "i" and ".", each with its own colour and reset. No line end follows the last character, so
    // the single "\n" before "failures:" ends that row and leaves no blank line.
    EXPECT_EQ(masked(result.out),
              "\nrunning 3 tests\nfixture::error_value_fails --- " + painted(red, "FAILED") + "\n" +
                  painted(yellow, "i") + painted(green, ".") +
                  "\nfailures:\n\n---- fixture::error_value_fails stdout ----\n"
                  "Error: the tile count was 7\n\n\nfailures:\n    fixture::error_value_fails\n"
                  "\ntest result: " + painted(red, "FAILED") +
                  ". 1 passed; 1 failed; 1 ignored; 0 measured; 10 filtered out; "
                  "finished in X.XXs\n\n");
}

struct AutoCase {
    std::vector<std::string> arguments;
    // Handed to the harness as out_is_terminal; coloured is the outcome expected from it and the
    // arguments.
    bool terminal;
    bool coloured;
};

// GoogleTest finds this overload through the namespace of AutoCase, so the two must stay together.
// The first two cases print alike, as they differ only in terminal.
void PrintTo(const AutoCase& c, std::ostream* os) {
    *os << quor_harness_testing::shown(c.arguments);
}

class ColourChoice : public testing::TestWithParam<AutoCase> {};

TEST_P(ColourChoice, AutoNeedsATerminalAndCapture) {
    const AutoCase& c = GetParam();
    const auto result =
        run_in_process(quor_harness_fixture::fixture_registry(),
                       {.arguments = with({"--exact", "fixture::passes"}, c.arguments),
                        .environment = {{"QUOR_TEST_THREADS", "1"}},
                        .out_is_terminal = c.terminal});
    const std::string ok = c.coloured ? painted(green, "ok") : "ok";
    // Comparing only the beginning leaves out the summary, so the run time needs no masking. The
    // line end after the word matters: it shows that nothing, not even a reset, follows a plain
    // "ok".
    EXPECT_TRUE(result.out.starts_with("\nrunning 1 test\ntest fixture::passes ... " + ok + "\n"))
        << result.out;
}

// With no option the choice is the same as with "auto". On a terminal, --no-capture turns
// automatic colour off, but it does not override "always".
INSTANTIATE_TEST_SUITE_P(Colour, ColourChoice,
                         testing::Values(AutoCase{{}, false, false}, AutoCase{{}, true, true},
                                         AutoCase{{"--color", "auto"}, true, true},
                                         AutoCase{{"--no-capture"}, true, false},
                                         AutoCase{{"--color", "never"}, true, false},
                                         AutoCase{{"--color", "always"}, false, true},
                                         AutoCase{
                                             {"--color", "always", "--no-capture"}, false, true}));

// The fixture as a process whose standard output and error are a terminal (a pseudo-terminal):
// what the terminal receives.
std::string on_a_terminal(const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment) {
    // Only the output is handed back; a caller that needs the exit status must call run_process()
    // itself.
    return quor_harness_testing::run_process(
               {.program = QUOR_HARNESS_FIXTURE,
                .arguments = arguments,
                .environment = environment,
                .stdout_mode = quor_harness_testing::StdoutMode::Terminal})
        .out;
}

struct TerminalCase {
    std::string colour;  // the --color value
    // A variable that is absent and one that is empty are separate cases.
    std::map<std::string, std::string> environment;
};

// The values are quoted so that an empty one can be seen, as in --color auto NO_COLOR=""
// TERM="xterm-256color"; the map gives the names in sorted order.
void PrintTo(const TerminalCase& c, std::ostream* os) {
    *os << "--color " << c.colour;
    for (const auto& [name, value] : c.environment) {
        *os << " " << name << "=\"" << value << "\"";
    }
}

class ColourOnATerminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(ColourOnATerminal, FollowsNoColorAndDumbTerminalsUnlessAlways) {
    const TerminalCase& c = GetParam();
    const std::string shown = on_a_terminal(
        {"--color", c.colour, "--test-threads", "1", "--exact", "fixture::passes"}, c.environment);
    // Must stop the test here: with no output at all there is no escape sequence either, and the
    // "never" cases would pass without having shown anything.
    ASSERT_NE(shown.find("test fixture::passes ... "), std::string::npos) << shown;
    const auto no_colour = c.environment.find("NO_COLOR");
    const auto terminal_type = c.environment.find("TERM");
    // NO_COLOR counts by being non-empty, not by its value, so "0" turns colour off just as "1"
    // does and "" does not. A missing TERM leaves colour on; only "dumb" turns it off.
    const bool auto_colours =
        (no_colour == c.environment.end() || no_colour->second.empty())
        && (terminal_type == c.environment.end() || terminal_type->second != "dumb");
    const bool coloured = c.colour == "always" || (c.colour == "auto" && auto_colours);
    // Looks for the start of an escape sequence of whatever colour, so a plain case fails on a
    // stray reset too.
    EXPECT_EQ(shown.find("\x1b[") != std::string::npos, coloured) << shown;
    if (coloured) {
        EXPECT_NE(shown.find(painted(green, "ok")), std::string::npos) << shown;
    }
}

// Crosses 3 choices with 7 environments into 21 cases. Colour is expected in 10 of them: 7 for
// "always", none for "never", and 3 for "auto" (a plain TERM, no variables, and an empty
// NO_COLOR).
std::vector<TerminalCase> terminal_cases() {
    const std::vector<std::map<std::string, std::string>> environments = {
        {{"TERM", "xterm-256color"}},
        {},
        {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}},
        {{"TERM", "xterm-256color"}, {"NO_COLOR", "0"}},
        {{"TERM", "xterm-256color"}, {"NO_COLOR", ""}},
        {{"TERM", "dumb"}},
        {{"TERM", "dumb"}, {"NO_COLOR", "1"}},
    };
    std::vector<TerminalCase> cases;
    for (const std::string colour : {"auto", "always", "never"}) {
        for (const auto& environment : environments) {
            cases.push_back({colour, environment});
        }
    }
    return cases;
}

// ValuesIn copies the cases, so the temporary vector need not outlive this line.
INSTANTIATE_TEST_SUITE_P(Colour, ColourOnATerminal, testing::ValuesIn(terminal_cases()));

class LogFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory. Within one process the tests follow one another, and TearDown empties the
        // place for the next.
        directory_ = std::filesystem::temp_directory_path()
                     / ("quor-harness-log-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // A file that cannot be opened reads as "", the same as an empty one, so a test that cares
    // about the difference must ask whether the file exists.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream stream(path);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    std::filesystem::path directory_;
};

TEST_F(LogFile, HoldsOneLinePerFinishedTestAfterTheWarning) {
    const auto path = directory_ / "run.log";
    {
        // The inner block closes the stream, so the old line is on disk before the harness opens
        // the same path. The comparison of the log below then shows that it was replaced, not
        // appended to.
        std::ofstream old(path);
        old << "left over from an earlier run\n";
    }
    const auto result = run_in_process(
        quor_harness_fixture::fixture_registry(),
        {.arguments = with(three_outcomes, {"--logfile", path.string(), "fixture::ignored"})});
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline(
                  "colour_and_log/holds_one_line_per_finished_test_after_the_warning.txt",
                  masked(result.out)));
    // The log puts the outcome before the name, the reverse of the report, and a reason goes
    // between the two. The fourth name, fixture::ignored, shows the form without a reason.
    EXPECT_EQ(read(path),
              "failed fixture::error_value_fails\n"
              "ignored fixture::ignored\n"
              "ignored: needs a tile array fixture::ignored_with_reason\n"
              "ok fixture::passes\n");
    EXPECT_EQ(result.status, 101);
}

TEST_F(LogFile, WarningStandsOnItsOwnLineBeforeAList) {
    const auto path = directory_ / "run.log";
    const auto result = run_in_process(
        quor_harness_fixture::fixture_registry(),
        {.arguments = {"--list", "--logfile", path.string(), "--exact", "fixture::passes"}});
    // A list shows no run time, so the output is compared without masking.
    EXPECT_EQ(
        result.out,
        "warning: `--logfile` is deprecated\nfixture::passes: test\n\n1 test, 0 benchmarks\n");
    EXPECT_EQ(result.status, 0);
}

TEST_F(LogFile, AnUnwritablePathEndsTheRunBeforeAnyTest) {
    // SetUp creates only directory_, so the parent "missing" does not exist and opening the log
    // fails with code 2, not found.
    const auto path = directory_ / "missing" / "run.log";
    const auto result =
        run_in_process(quor_harness_fixture::fixture_registry(),
                       {.arguments = with(three_outcomes, {"--logfile=" + path.string()})});
    // Nothing follows the warning, not even a line end, and no "running 3 tests" appears.
    EXPECT_EQ(result.out, "warning: `--logfile` is deprecated");
    EXPECT_EQ(result.err,
              "error: io error when listing tests: "
              "IoError { code: 2, kind: NotFound, message: \"No such file or directory\" }\n");
    EXPECT_EQ(result.status, 101);
}

TEST_F(LogFile, TheWarningFollowsEveryCheckOfTheCommandLine) {
    const auto result = run_in_process(
        quor_harness_fixture::fixture_registry(),
        {.arguments = {"--logfile", (directory_ / "run.log").string(), "--color", "pink"}});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "error: argument for --color must be auto, always, or never (was pink)\n");
    // The refused colour stands after --logfile on the command line, yet the log was not created:
    // the file is opened only once the whole line has been accepted.
    EXPECT_FALSE(std::filesystem::exists(directory_ / "run.log"));
}

}  // namespace
