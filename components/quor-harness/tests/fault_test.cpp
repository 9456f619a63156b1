// Runs that go wrong, as real processes: tests that crash, abort, exit or overflow their stack,
// in-process (the crash is named; no run ever ends with status 0) and each in a process of its
// own (the run survives its tests); a log file with a standard stream closed; stacks too small
// for any thread; the terse report's slow-test line.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <stdlib.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fault_reports.hpp"
#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/fixtures.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"

namespace {

using quor_harness_testing::masked;
using quor_harness_testing::ProcessResult;
using quor_harness_testing::run_fault_fixture;
using quor_harness_testing::StdoutMode;

using Environment = std::map<std::string, std::string>;

using quor_harness_testing::run_fixture;

// Reads in binary mode, so that comparisons see the exact bytes. A file that cannot be opened
// gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// ---- In-process: the crash is named, and the process ends as the crash would end it.

struct InProcessCase {
    std::string test;
    // An exit status and a signal exclude each other: a row with a signal has -1 here, and a row
    // with a status has 0 in the next field.
    int status;  // -1: ended by `signal`
    int signal;
    // Given without its newline; the test adds one, so the message has to end exactly where this
    // text does.
    std::string error_line;
};

// GoogleTest finds this by argument-dependent lookup and names the case by its test, where it
// would otherwise print the struct's raw bytes.
void PrintTo(const InProcessCase& c, std::ostream* os) {
    *os << c.test;
}

// The thread count stays a string because it is passed straight on as a command-line argument.
class InProcessFault
    : public testing::TestWithParam<std::tuple<InProcessCase, std::string /*threads*/>> {};

// Runs the harness as a child with three tests picked by full name, then checks how the child
// ended and what it wrote on standard error. The expected ending comes from the table below: the
// crash's own signal, or 101 when a test asked to exit.
TEST_P(InProcessFault, NamesTheTestAndNeverEndsWithSuccess) {
    const auto& [fault, threads] = GetParam();
    // A failing test runs first, so that an exit(0) after it would turn the run into a pass.
    const auto result = run_fault_fixture(
        {"--test-threads", threads, "--exact", "fault::asserts", "fault::passes", fault.test});
    EXPECT_EQ(result.status, fault.status) << result.out << result.err;
    EXPECT_EQ(result.signal, fault.signal) << result.out << result.err;
    EXPECT_NE(result.err.find(fault.error_line + "\n"), std::string::npos) << result.err;
    // Holds for each row whatever the table says, so a row added with status 0 fails here.
    EXPECT_NE(result.status, 0);
}

// Six faults with two thread counts give twelve runs. The rows for exit show that the status asked
// for is not the one returned: 0 and 3 both become 101, and only the message keeps the number.
INSTANTIATE_TEST_SUITE_P(
    Process, InProcessFault,
    testing::Combine(
        testing::Values(
            InProcessCase{"fault::segfaults", -1, SIGSEGV,
                          "error: test fault::segfaults crashed: signal 11 (Segmentation fault)"},
            InProcessCase{"fault::aborts", -1, SIGABRT,
                          "error: test fault::aborts crashed: signal 6 (Aborted)"},
            InProcessCase{"fault::overflows_stack", -1, SIGSEGV,
                          "error: test fault::overflows_stack overflowed its stack"},
            InProcessCase{"fault::exits_with_zero", 101, 0,
                          "error: the process was asked to exit with status 0 by test "
                          "fault::exits_with_zero, before the run finished"},
            InProcessCase{"fault::exits_with_three", 101, 0,
                          "error: the process was asked to exit with status 3 by test "
                          "fault::exits_with_three, before the run finished"},
            InProcessCase{"fault::quick_exits_with_zero", 101, 0,
                          "error: the process was asked to quick_exit by test "
                          "fault::quick_exits_with_zero, before the run finished"}),
        testing::Values("1", "3")));

// Two ways to exit in four formats make eight runs, each with a failure before the exit; a ninth
// run then compares the pretty report itself.
TEST(Process, AnExitAfterAFailureIsNoPassInAnyFormat) {
    // The second member is the part of the message that differs: "exit with status 0" or
    // "quick_exit", each followed by " by test " and the name.
    for (const auto& [test, asked] : {std::pair{"fault::exits_with_zero", "exit with status 0"},
                                      std::pair{"fault::quick_exits_with_zero", "quick_exit"}}) {
        for (const std::string format : {"pretty", "terse", "json", "junit"}) {
            const auto result =
                run_fault_fixture({"-Z", "unstable-options", "--format", format, "--test-threads",
                                   "1", "--exact", "fault::asserts", test},
                                  {{"QUOR_BOOTSTRAP", "1"}});
            EXPECT_EQ(result.status, 101) << test << ", " << format;
            // Both members are C strings, so one has to become a std::string before + can join
            // them.
            EXPECT_NE(result.err.find(std::string(asked) + " by test " + test), std::string::npos)
                << format << ": " << result.err;
        }
    }
    // The three tests run in name order on one thread: asserts gets its result, exits_with_zero
    // has its name printed but no result, and passes is never reached, so the text stops after
    // "... ".
    const auto pretty = run_fault_fixture({"--test-threads", "1", "--exact", "fault::asserts",
                                           "fault::exits_with_zero", "fault::passes"});
    // The report gets as far as the run did, and no further.
    EXPECT_EQ(
        masked(pretty.out),
        "\nrunning 3 tests\ntest fault::asserts ... FAILED\ntest fault::exits_with_zero ... ");
}

TEST(Process, AnExitFromAThreadThatATestStartedNamesTheTest) {
    // The thread calls exit() as soon as it starts: the test is known to be running by then.
    for (const std::string threads : {"1", "3"}) {
        // Where the exit falls depends on how the threads are scheduled, so one run would prove
        // little; ten runs for each thread count make twenty.
        for (int run = 0; run < 10; ++run) {
            const auto result =
                run_fault_fixture({"--test-threads", threads, "--exact", "fault::asserts",
                                   "fault::exits_from_a_thread_it_started"});
            EXPECT_EQ(result.status, 101);
            // The wording here is "while running" and not "by test", since the call comes from a
            // thread that the test started. The name is looked for separately below, so other text
            // may stand between the two.
            EXPECT_NE(result.err.find("error: the process was asked to exit with status 0 while "
                                      "running "),
                      std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find("fault::exits_from_a_thread_it_started"), std::string::npos)
                << threads << " threads, run " << run << ": " << result.err;
        }
    }
}

TEST(Process, AStrayExceptionFailsItsTestAndTheRunGoesOn) {
    // A stray exception is no crash: the test fails and the run goes on.
    const auto result = run_fault_fixture({"--exact", "fault::throws_42", "fault::passes"});
    // 101 with no signal is the ending of a run that finished with failures, the same status that
    // a refused exit gives, so the summary line below is what shows that the run went to its end.
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.signal, 0);
    EXPECT_NE(result.out.find("test result: FAILED. 1 passed; 1 failed;"), std::string::npos)
        << result.out;
}

// The harness is given a path in TEST_PREMATURE_EXIT_FILE. A file there after the process has
// ended tells the runner that the run was cut short, even where the status alone would not.
TEST(Process, APrematureExitLeavesTheRunnersFileBehind) {
    const auto marker = std::filesystem::temp_directory_path() / "quor-fault-test-premature";
    for (const std::string test : {"fault::segfaults", "fault::exits_with_zero"}) {
        // Cleared before each run, so that a file found afterwards was made by that run and not by
        // the one before.
        std::filesystem::remove(marker);
        const auto result =
            run_fault_fixture({"--exact", test}, {{"TEST_PREMATURE_EXIT_FILE", marker.string()}});
        EXPECT_NE(result.status, 0) << test;
        EXPECT_TRUE(std::filesystem::exists(marker)) << test;
    }
    // The file from the loop's last run is still there when this run starts, so its absence
    // afterwards shows that a finished run removes it, not merely that none was written.
    const auto finished = run_fault_fixture({"--exact", "fault::passes"},
                                            {{"TEST_PREMATURE_EXIT_FILE", marker.string()}});
    EXPECT_EQ(finished.status, 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// ---- In-process, a test still running at its time limit fails, and the run goes on.

std::vector<std::string> lines_of(const std::string& text) {
    // getline drops the newlines, and a final one adds no empty line: "a\nb\n" gives two lines,
    // and an empty text gives none.
    std::istringstream stream(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// xmllint's verdict on the document in `path`: its standard error, empty when it validates.
std::string validation_errors(const std::filesystem::path& path) {
    // The verdict is taken from the status, because xmllint writes a line on standard error for a
    // valid document too.
    const auto result = quor_harness_testing::run_process(
        {.program = "/usr/bin/xmllint",
         .arguments = {"--noout", "--schema", QUOR_JUNIT_SCHEMA, path.string()}});
    if (result.status == 0) {
        return "";
    }
    // A failure without a message still gets some text, since callers read an empty string as
    // valid.
    return result.err.empty() ? "xmllint failed" : result.err;
}

// On one thread, passes can only run once hangs has been given up after its one second, so its
// "ok" in the report shows that the run went on.
TEST(InProcessTimeLimit, AHungTestFailsAndTheRunGoesOn) {
    const auto result = run_fault_fixture(
        {"--test-threads", "1", "--exact", "fault::asserts", "fault::hangs", "fault::passes"},
        {{"QUOR_TEST_TIMEOUT", "1"}});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(masked(result.out), a_test_left_running_report);
}

// Gives each case a directory of its own for the report, the log and the marker file, so that
// cases run side by side do not overwrite each other's files.
class HungTestReport : public testing::TestWithParam<std::tuple<std::string, std::string>> {
protected:
    void SetUp() override {
        // mkdtemp needs the six X's at the end and writes the name it chose over them, so the
        // string has to be modifiable.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quor-fault-test-hung-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    // GoogleTest calls this even when SetUp has failed; directory_ is then still empty, and no
    // directory is named for removal.
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
};

// One run writes its results to standard output, to the log file and to the XML file, and all
// three are checked against the same outcome: asserts and hangs failed, passes ok. Only the checks
// on standard output depend on the format.
TEST_P(HungTestReport, IsCompleteInEveryFormatAndFile) {
    const auto& [format, threads] = GetParam();
    const auto xml = directory_ / "report.xml";
    const auto log = directory_ / "log";
    const auto premature_exit = directory_ / "premature-exit";
    const auto result = run_fault_fixture(
        {"-Z", "unstable-options", "--format", format, "--test-threads", threads, "--logfile",
         log.string(), "--exact", "fault::asserts", "fault::hangs", "fault::passes"},
        {{"QUOR_BOOTSTRAP", "1"},
         {"QUOR_TEST_TIMEOUT", "1"},
         {"XML_OUTPUT_FILE", xml.string()},
         {"TEST_PREMATURE_EXIT_FILE", premature_exit.string()}});
    EXPECT_EQ(result.status, 101) << result.out << result.err;
    EXPECT_EQ(result.signal, 0);
    // The run ended as a run ends, with every test reported.
    EXPECT_FALSE(std::filesystem::exists(premature_exit));
    std::vector<std::string> logged = lines_of(read_file(log));
    // With three threads the tests may finish in any order, so the log is sorted before it is
    // compared.
    std::ranges::sort(logged);
    EXPECT_EQ(logged, (std::vector<std::string>{"failed fault::asserts", "failed fault::hangs",
                                                "ok fault::passes"}));
    EXPECT_EQ(validation_errors(xml), "");
    // The XML file is written whatever format standard output has, and carries the time-limit
    // message too.
    EXPECT_NE(read_file(xml).find("test still running after 1 seconds"), std::string::npos);

    // What the test printed before it hung comes first, then the harness's own line about the
    // limit.
    const std::string hung_output =
        "waiting for a notification that never comes\ntest still running after 1 seconds\n";
    if (format == "json") {
        std::map<std::string, std::string> outcome;
        // Declared outside the loop, so that it still holds the final line when the loop ends;
        // that line has to be the summary of the run.
        nlohmann::json last;
        for (const std::string& line : lines_of(result.out)) {
            last = nlohmann::json::parse(line);  // throws, failing the test, on a broken line
            // Each test also has a "started" event, which carries no result and would otherwise be
            // taken for one.
            if (last["type"] == "test" && last["event"] != "started") {
                outcome[last["name"]] = last["event"];
                if (last["name"] == "fault::hangs") {
                    // value() gives the empty string when the event has no output, so a missing
                    // field shows up as a plain mismatch.
                    EXPECT_EQ(last.value("output", ""), hung_output);
                }
            }
        }
        EXPECT_EQ(outcome, (std::map<std::string, std::string>{{"fault::asserts", "failed"},
                                                               {"fault::hangs", "failed"},
                                                               {"fault::passes", "ok"}}));
        EXPECT_EQ(last["type"], "run");
        EXPECT_EQ(last["event"], "failed");
        EXPECT_EQ(last["passed"], 1);
        EXPECT_EQ(last["failed"], 2);
    } else if (format == "junit") {
        const auto document = directory_ / "stdout.xml";
        // The stream is a temporary, closed at the end of this statement, so the whole document is
        // on disk before xmllint opens it.
        std::ofstream(document) << result.out;
        EXPECT_EQ(validation_errors(document), "");
        // In this format standard output and the XML file have to be the same document, byte for
        // byte.
        EXPECT_EQ(result.out, read_file(xml));
    } else {
        EXPECT_NE(result.out.find("---- fault::hangs stdout ----\n" + hung_output),
                  std::string::npos)
            << result.out;
        // Three tests were picked from the fifteen of the fixture's registry, which leaves 12
        // filtered out. Adding a test to that registry changes this number.
        EXPECT_NE(result.out.find("test result: FAILED. 1 passed; 2 failed; 0 ignored; 0 "
                                  "measured; 12 filtered out;"),
                  std::string::npos)
            << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(InProcessTimeLimit, HungTestReport,
                         testing::Combine(testing::Values("pretty", "terse", "json", "junit"),
                                          testing::Values("1", "3")));

// The first test has already been reported as failed when it calls exit(0), while the second is
// running. The exit must still give 101 and be put down to the test that made it, not to the one
// running at that moment.
TEST(InProcessTimeLimit, ATestLeftRunningThatExitsStillCannotEndTheRunWithItsStatus) {
    // Given up at its time limit, it calls exit(0) once the next test runs.
    const auto result =
        run_fault_fixture({"--test-threads", "1", "--exact", "fault::exits_once_another_test_runs",
                           "fault::sleeps_past_limit"},
                          {{"QUOR_TEST_TIMEOUT", "1"}});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.err,
              "error: the process was asked to exit with status 0 by test "
              "fault::exits_once_another_test_runs, before the run finished\n");
    // ThreadSanitizer's runtime waits a second in _exit, long enough for the run to go on.
    EXPECT_TRUE(masked(result.out)
                    .starts_with("\nrunning 2 tests\ntest fault::exits_once_another_test_runs ... "
                                 "FAILED\ntest fault::sleeps_past_limit ... "))
        << result.out;
}

// ---- Each test in a process of its own: every test is reported, whatever it does.

const Environment isolated{{"QUOR_TEST_ISOLATE", "1"}, {"QUOR_TEST_TIMEOUT", "3"}};

// One thread keeps the tests in name order, so that the whole report can be compared with a stored
// text. Standard error stays empty because each crash belongs to a child and is told in the
// report.
TEST(Isolated, ReportsEveryTestOfTheFaultRegistry) {
    const auto result = run_fault_fixture({"--test-threads", "1"}, isolated);
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline("fault/reports_every_test_of_the_fault_registry.txt",
                                             masked(result.out)));
}

// The thread sleeps for an hour after printing, far beyond the limit of three seconds, so a pass
// also shows that the harness does not wait for it. --show-output is needed because the output of
// a passing test is otherwise left out.
TEST(Isolated, CapturesWhatAThreadLeftRunningPrints) {
    const auto result =
        run_fault_fixture({"--show-output", "--exact", "fault::leaks_a_printing_thread"}, isolated);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("---- fault::leaks_a_printing_thread stdout ----\n"
                              "printed by a thread the test left running\n"),
              std::string::npos)
        << result.out;
}

TEST(Isolated, TheTerseReportAccountsForEveryTest) {
    // --skip matches part of a name, so "sleeps" drops fault::sleeps_past_limit. The three
    // patterns drop one test each, and 15 - 3 leaves 12.
    const auto result = run_fault_fixture({"-q", "--test-threads", "1", "--skip", "sleeps",
                                           "--skip", "hangs", "--skip", "exits_once"},
                                          isolated);
    EXPECT_EQ(result.status, 101);
    const std::string out = masked(result.out);
    // A pass prints a dot, and a failure needs a line of its own, so the open row is first closed
    // with the count so far. After five failures the sixth test passes, which gives ". 6/12"
    // before the seventh fails; the eighth and tenth tests pass and close their rows in the same
    // way.
    EXPECT_TRUE(
        out.starts_with("\nrunning 12 tests\n"
                        "fault::aborts --- FAILED\n"
                        "fault::asserts --- FAILED\n"
                        "fault::exits_from_a_thread_it_started --- FAILED\n"
                        "fault::exits_with_three --- FAILED\n"
                        "fault::exits_with_zero --- FAILED\n"
                        ". 6/12\n"
                        "fault::overflows_stack --- FAILED\n"
                        ". 8/12\n"
                        "fault::quick_exits_with_zero --- FAILED\n"
                        ". 10/12\n"
                        "fault::segfaults --- FAILED\n"
                        "fault::throws_42 --- FAILED\n"))
        << out;
    EXPECT_NE(out.find("test result: FAILED. 3 passed; 9 failed; 0 ignored; 0 measured; "
                       "3 filtered out;"),
              std::string::npos)
        << out;
}

// With four threads the events of different tests interleave, so the results are gathered by name
// and compared as a map, not as text.
TEST(Isolated, TheJsonReportAccountsForEveryTestWithSeveralThreads) {
    const auto result = run_fault_fixture(
        {"-Z", "unstable-options", "--format", "json", "--test-threads", "4"},
        {{"QUOR_BOOTSTRAP", "1"}, {"QUOR_TEST_ISOLATE", "1"}, {"QUOR_TEST_TIMEOUT", "3"}});
    EXPECT_EQ(result.status, 101);
    std::map<std::string, std::string> outcome;
    std::map<std::string, std::string> output;
    nlohmann::json last;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        last = nlohmann::json::parse(line);  // throws, failing the test, on a broken line
        if (last["type"] == "test" && last["event"] != "started") {
            // Each test may have only one result; without this check a second would silently
            // replace the first in the map.
            EXPECT_FALSE(outcome.contains(last["name"])) << line;
            outcome[last["name"]] = last["event"];
            output[last["name"]] = last.value("output", "");
        }
    }
    // The map sorts itself, so the order of these rows does not matter, but each of the fifteen
    // tests needs one: three "ok" and twelve "failed", the totals checked below.
    const std::map<std::string, std::string> expected{
        {"fault::aborts", "failed"},
        {"fault::exits_once_another_test_runs", "failed"},
        {"fault::exits_from_a_thread_it_started", "failed"},
        {"fault::hangs", "failed"},
        {"fault::exits_with_three", "failed"},
        {"fault::exits_with_zero", "failed"},
        {"fault::asserts", "failed"},
        {"fault::leaks_a_printing_thread", "ok"},
        {"fault::overflows_stack", "failed"},
        {"fault::passes", "ok"},
        {"fault::quick_exits_with_zero", "failed"},
        {"fault::replaces_standard_streams", "ok"},
        {"fault::segfaults", "failed"},
        {"fault::sleeps_past_limit", "failed"},
        {"fault::throws_42", "failed"}};
    EXPECT_EQ(outcome, expected);
    EXPECT_EQ(last["type"], "run");
    EXPECT_EQ(last["event"], "failed");
    EXPECT_EQ(last["passed"], 3);
    EXPECT_EQ(last["failed"], 12);
    // Only the end is compared here, so output from before the crash may precede the line. The
    // sleeping test prints nothing, and its output is compared whole.
    EXPECT_TRUE(
        output["fault::segfaults"].ends_with("process ended by signal 11 (Segmentation fault)\n"));
    EXPECT_EQ(output["fault::sleeps_past_limit"], "process killed after 3 seconds\n");
}

// Runs the same arguments in both modes and compares status, output and errors with each other,
// not with a stored text, so a change to the fixture needs no change here.
TEST(Isolated, MatchesTheInProcessReportOfWellBehavedTests) {
    // The fixture's tests pass, fail, return errors, print and are ignored; with one thread the
    // two reports agree byte for byte, thread ids and times aside.
    const std::vector<std::string> arguments{"--test-threads", "1", "--show-output", "--skip",
                                             "slow"};
    const auto in_process = run_fixture(arguments);
    const auto isolated_run = run_fixture(arguments, {{"QUOR_TEST_ISOLATE", "1"}});
    EXPECT_EQ(isolated_run.status, in_process.status);
    EXPECT_EQ(masked(isolated_run.out), masked(in_process.out));
    EXPECT_EQ(isolated_run.err, in_process.err);
    // The environment asks for isolation and the flag for a run in-process; given both, the run
    // has to be accepted and pass.
    const auto forced = run_fixture(
        {"-Z", "unstable-options", "--force-run-in-process", "--exact", "fixture::passes"},
        {{"QUOR_BOOTSTRAP", "1"}, {"QUOR_TEST_ISOLATE", "1"}});
    EXPECT_EQ(forced.status, 0);
}

// Two modes and five values make ten runs. The limit is checked even for a test that would pass at
// once, and a fraction such as 1.5 is refused along with zero and negative numbers.
TEST(Isolated, AMalformedTimeLimitIsRefusedInProcessToo) {
    for (const std::string isolate : {"1", "0"}) {
        for (const std::string value : {"", "0", "x", "-1", "1.5"}) {
            const auto result =
                run_fault_fixture({"--exact", "fault::passes"},
                                  {{"QUOR_TEST_ISOLATE", isolate}, {"QUOR_TEST_TIMEOUT", value}});
            EXPECT_EQ(result.status, 101) << value;
            EXPECT_EQ(result.err, "error: QUOR_TEST_TIMEOUT is \"" + value
                                      + "\", but it should be a positive number of seconds\n");
            // No "running 1 test" line either: the value is refused before the report begins.
            EXPECT_EQ(result.out, "");
        }
    }
}

// ---- The log file never takes a standard stream's descriptor.

TEST(Process, ALogFileNeverTakesTheDescriptorOfAClosedStandardOutput) {
    // A newly opened file gets the lowest free descriptor, which is 1 when standard output is
    // closed. The log would then receive the report, so the harness must keep it off that number.
    const auto log = std::filesystem::temp_directory_path() / "quor-fault-test-stdout.log";
    for (const std::string format : {"json", "junit", "pretty"}) {
        const auto result = run_fixture({"-Z", "unstable-options", "--format", format, "--logfile",
                                         log.string(), "--exact", "fixture::passes"},
                                        {{"QUOR_BOOTSTRAP", "1"}}, StdoutMode::Closed);
        EXPECT_EQ(result.status, 101) << format;
        // Code 9 is EBADF: the report's first write meets a descriptor that is still closed, where
        // it would have succeeded had the log taken its place.
        EXPECT_NE(result.err.find("error: io error when listing tests: IoError { code: 9, kind: "
                                  "BadFileDescriptor"),
                  std::string::npos)
            << format << ": " << result.err;
        const std::string logged = read_file(log);
        // These are marks of the JSON and JUnit reports; the second also matches "<testsuites".
        EXPECT_EQ(logged.find("\"type\""), std::string::npos) << logged;
        EXPECT_EQ(logged.find("<testsuite"), std::string::npos) << logged;
    }
    std::filesystem::remove(log);
}

// The same rule for descriptor 2. With --no-capture the test's own output is not held back, so
// anything it wrote to standard error would land in a log opened there.
TEST(Process, ALogFileNeverTakesTheDescriptorOfAClosedStandardError) {
    const auto log = std::filesystem::temp_directory_path() / "quor-fault-test-stderr.log";
    const auto result = run_fixture(
        {"--logfile", log.string(), "--no-capture", "--exact", "fixture::prints_on_both_streams"},
        {}, StdoutMode::ErrClosed);
    EXPECT_EQ(result.status, 0);
    // The log is compared whole: its one result line and nothing that the test printed.
    EXPECT_EQ(read_file(log), "ok fixture::prints_on_both_streams\n");
    std::filesystem::remove(log);
}

// ---- The terse report's slow-test line stands on a line of its own.

TEST(Process, TheTerseSlowTestLineEndsTheRowBeforeIt) {
    // The quick test leaves an open row with one dot while the slow one is still running for its
    // 300 ms. The notice has to close that row as ". 1/2" first, and the slow test's own dot then
    // starts a new row.
    const auto result =
        run_fixture({"-q", "--test-threads", "2", "--exact", "fixture::passes", "fixture::slow"},
                    {{"QUOR_FIXTURE_SLOW_MS", "300"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(masked(result.out)
                    .starts_with("\nrunning 2 tests\n"
                                 ". 1/2\n"
                                 "test fixture::slow has been running for over 0 "
                                 "seconds\n"
                                 ".\n"))
        << result.out;
}

}  // namespace
