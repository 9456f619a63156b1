// The report as a real process's reader gets it, on a pipe that carries standard output and
// error together (as `2>&1 | tee` does): whole and in order however the process ends (a normal
// end, a refusal, an io error, an exit or a quick_exit in a test, the harness's own exit past a
// test it left running, a crash), even after a test put /dev/null on descriptors 1 and 2; a line
// that nothing follows shows while its test still runs; a handler that the program installed
// before the harness still gets the crash. Then, on a pipe of its own in every format, the
// report of ends that only a handler sees (a crash or an exception on a thread that a test
// started, SIGTERM, SIGPIPE once a test has put back its default action) and of tests that take
// from the harness what it keeps for itself (a forked child that exits, a change of working
// directory, the descriptors of the report closed and reused).

#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fault_reports.hpp"
#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"
#include "quor/harness/testing/text_pattern.hpp"

namespace {

using quor_harness_testing::baseline;
using quor_harness_testing::masked;
using quor_harness_testing::ProcessResult;
using quor_harness_testing::StdoutMode;

using Environment = std::map<std::string, std::string>;

ProcessResult run_on_one_pipe(const std::string& program, std::vector<std::string> arguments,
                              Environment environment = {}, std::string kill_once_seen = "") {
    return quor_harness_testing::run_process({.program = program,
                                              .arguments = std::move(arguments),
                                              .environment = std::move(environment),
                                              .stdout_mode = StdoutMode::OnePipe,
                                              .kill_once_seen = std::move(kill_once_seen)});
}

// ---- Every end of a run

struct EndCase {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    Environment environment;
    std::string expected;  // masked
    int status;            // -1: ended by `signal`
    int signal = 0;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class RunEnd : public testing::TestWithParam<EndCase> {};

TEST_P(RunEnd, LeavesTheWholeReportInOrder) {
    const EndCase& end = GetParam();
    const auto result = run_on_one_pipe(end.program, end.arguments, end.environment);
    EXPECT_EQ(masked(result.out), end.expected);
    EXPECT_EQ(result.status, end.status);
    EXPECT_EQ(result.signal, end.signal);
}

const std::string fault_fixture = QUOR_HARNESS_FAULT_FIXTURE;
const std::string fixture = QUOR_HARNESS_FIXTURE;

const std::string asserts_and_passes = R"(
running 2 tests
test fault::asserts ... FAILED
test fault::passes ... ok

failures:

---- fault::asserts stdout ----

thread 'fault::asserts' (ID) panicked at components/quor-harness/testing/src/fault_registry.cpp:L:C:
assertion `left == right` failed
  left: 4
 right: 5
note: run with `QUOR_BACKTRACE=1` environment variable to display a backtrace


failures:
    fault::asserts

test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 13 filtered out; finished in X.XXs

)";

const std::string passes_after_replacing_the_streams = R"(
running 2 tests
test fault::passes ... ok
test fault::replaces_standard_streams ... ok

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 13 filtered out; finished in X.XXs

)";

const std::string fatal_thread_count = R"(warning: `--logfile` is deprecated
thread 'main' (ID) panicked at components/quor-harness/src/settings/thread_count.cpp:L:C:
QUOR_TEST_THREADS is "four", but it should be a positive integer
note: run with `QUOR_BACKTRACE=1` environment variable to display a backtrace
)";

const std::string log_in_a_missing_directory =
    "warning: `--logfile` is deprecated"
    "error: io error when listing tests: "
    "IoError { code: 2, kind: NotFound, message: \"No such file or directory\" }\n";

INSTANTIATE_TEST_SUITE_P(
    ReportEnds, RunEnd,
    testing::Values(
        EndCase{"normal",
                fault_fixture,
                {"--test-threads", "1", "--exact", "fault::asserts", "fault::passes"},
                {},
                asserts_and_passes,
                101},
        EndCase{"refusal",
                fixture,
                {"--test-threads", "0"},
                {},
                "error: argument for --test-threads must not be 0\n",
                101},
        EndCase{"fatal_setting",
                fixture,
                {"--logfile", "/tmp/quor-report-ends-test.log"},
                {{"QUOR_TEST_THREADS", "four"}},
                fatal_thread_count,
                101},
        EndCase{"io_error",
                fixture,
                {"--logfile", "/nonexistent-directory/log", "--exact", "fixture::passes"},
                {},
                log_in_a_missing_directory,
                101},
        EndCase{"exit_in_a_test",
                fault_fixture,
                {"--test-threads", "1", "--exact", "fault::asserts", "fault::exits_with_three"},
                {},
                "\nrunning 2 tests\ntest fault::asserts ... FAILED\n"
                "test fault::exits_with_three ... error: the process was asked to exit with "
                "status 3 by test fault::exits_with_three, before the run finished\n",
                101},
        EndCase{
            "quick_exit_in_a_test",
            fault_fixture,
            {"--test-threads", "1", "--exact", "fault::asserts", "fault::quick_exits_with_zero"},
            {},
            "\nrunning 2 tests\ntest fault::asserts ... FAILED\n"
            "test fault::quick_exits_with_zero ... error: the process was asked to "
            "quick_exit by test fault::quick_exits_with_zero, before the run finished\n",
            101},
        // The harness ends the process itself, past the test it could not wait for.
        EndCase{
            "a_test_left_running",
            fault_fixture,
            {"--test-threads", "1", "--exact", "fault::asserts", "fault::hangs", "fault::passes"},
            {{"QUOR_TEST_TIMEOUT", "1"}},
            std::string(a_test_left_running_report),
            101},
        EndCase{"crash",
                fault_fixture,
                {"--test-threads", "1", "--exact", "fault::asserts", "fault::segfaults"},
                {},
                "\nrunning 2 tests\ntest fault::asserts ... FAILED\ntest fault::segfaults ... "
                "error: test fault::segfaults crashed: signal 11 (Segmentation fault)\n",
                -1,
                SIGSEGV},
        EndCase{"abort",
                fault_fixture,
                {"--test-threads", "1", "--exact", "fault::aborts"},
                {},
                "\nrunning 1 test\ntest fault::aborts ... "
                "error: test fault::aborts crashed: signal 6 (Aborted)\n",
                -1,
                SIGABRT},
        // A test takes descriptors 1 and 2 away; the report keeps its own.
        EndCase{
            "streams_replaced",
            fault_fixture,
            {"--test-threads", "1", "--exact", "fault::passes", "fault::replaces_standard_streams"},
            {},
            passes_after_replacing_the_streams,
            0},
        EndCase{"streams_replaced_without_capture",
                fault_fixture,
                {"--test-threads", "1", "--no-capture", "--exact", "fault::passes",
                 "fault::replaces_standard_streams"},
                {},
                passes_after_replacing_the_streams,
                0},
        EndCase{"streams_replaced_then_a_crash",
                fault_fixture,
                {"--test-threads", "1", "--exact", "fault::replaces_standard_streams",
                 "fault::segfaults"},
                {},
                "\nrunning 2 tests\ntest fault::replaces_standard_streams ... ok\n"
                "test fault::segfaults ... "
                "error: test fault::segfaults crashed: signal 11 (Segmentation fault)\n",
                -1,
                SIGSEGV}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// ---- Lines that nothing follows

TEST(ReportEnds, ATestsBegunLineShowsWhileItRuns) {
    // The test sleeps for half a minute: seen before it ends, the line was not held back to
    // the end of the run.
    const std::string begun = "test fault::sleeps_past_limit ... ";
    const auto result = run_on_one_pipe(
        fault_fixture,
        {"--test-threads", "1", "--exact", "fault::passes", "fault::sleeps_past_limit"}, {}, begun);
    EXPECT_TRUE(result.killed_once_seen) << result.out;
    EXPECT_EQ(result.out, "\nrunning 2 tests\ntest fault::passes ... ok\n" + begun);
}

TEST(ReportEnds, AFinishedTestsLineShowsWhileAnotherRuns) {
    const std::string finished = "test fault::passes ... ok\n";
    const auto result = run_on_one_pipe(
        fault_fixture,
        {"--test-threads", "2", "--exact", "fault::passes", "fault::sleeps_past_limit"}, {},
        finished);
    EXPECT_TRUE(result.killed_once_seen) << result.out;
    EXPECT_EQ(result.out, "\nrunning 2 tests\n" + finished);
}

// ---- Handlers installed before the harness's

TEST(ReportEnds, AHandlerInstalledBeforeTheHarnessGetsTheCrashAfterItsLine) {
    for (const auto& [test, line, signal_number] :
         {std::tuple{"fault::segfaults", "crashed: signal 11 (Segmentation fault)", SIGSEGV},
          std::tuple{"fault::aborts", "crashed: signal 6 (Aborted)", SIGABRT}}) {
        const auto result = run_on_one_pipe(fault_fixture, {"--test-threads", "1", "--exact", test},
                                            {{"QUOR_FAULT_EARLIER_HANDLER", "1"}});
        EXPECT_EQ(result.out, fmt::format("\nrunning 1 test\ntest {0} ... error: test {0} {1}\n"
                                          "the earlier handler got signal {2}\n",
                                          test, line, signal_number));
        EXPECT_EQ(result.signal, signal_number) << test;
    }
}

// ---- Ends that only a handler sees, and tests that take what the harness keeps for itself

// Each run: ends::asserts, which fails, then the case's tests, on one thread, with standard output
// on a pipe, in a directory of its own, with a relative premature-exit file and an XML output
// file.
struct AbruptEndCase {
    std::string name;
    std::vector<std::string> tests;
    std::string error;  // standard error, whole
    int status;         // -1: ended by `signal`
    int signal = 0;
    bool run_ended = false;  // the XML output file written, the premature-exit file removed
};

void PrintTo(const AbruptEndCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string descriptors_taken =
    "error: a test closed the descriptors the report is written to\n";

const AbruptEndCase abrupt_ends[] = {
    {"crash_on_a_thread_a_test_started",
     {"ends::crashes_on_a_thread_it_started"},
     "error: the process crashed (signal 11, Segmentation fault) on a thread of its own while "
     "test ends::crashes_on_a_thread_it_started was running\n",
     -1,
     SIGSEGV},
    // The message is the C++ library's terminate handler's, after the report and before the
    // crash that it ends in.
    {"exception_on_a_thread_a_test_started",
     {"ends::throws_on_a_thread_it_started"},
     "terminate called after throwing an instance of 'int'\n"
     "error: the process crashed (signal 6, Aborted) on a thread of its own while test "
     "ends::throws_on_a_thread_it_started was running\n",
     -1,
     SIGABRT},
    {"sigterm",
     {"ends::raises_sigterm"},
     "error: the process was ended by signal 15 (Terminated) while test ends::raises_sigterm was "
     "running\n",
     -1,
     SIGTERM},
    {"sigpipe_after_a_test_restored_its_default",
     {"ends::restores_the_default_of_sigpipe", "ends::writes_into_a_closed_pipe"},
     "error: the process was ended by signal 13 (Broken pipe) while test "
     "ends::writes_into_a_closed_pipe was running\n",
     -1,
     SIGPIPE},
    {"crash_after_a_test_ignored_its_signal",
     {"ends::ignores_sigsegv", "ends::segfaults"},
     "error: test ends::segfaults crashed: signal 11 (Segmentation fault)\n",
     -1,
     SIGSEGV},
    {"abort_after_a_test_ignored_its_signal",
     {"ends::ignores_sigabrt", "ends::then_aborts"},
     "error: test ends::then_aborts crashed: signal 6 (Aborted)\n",
     -1,
     SIGABRT},
    {"fork_whose_child_exits", {"ends::forks_a_child_that_exits"}, "", 101, 0, true},
    {"change_of_directory", {"ends::changes_directory"}, "", 101, 0, true},
    // The report goes on to descriptor 1, still the pipe; nothing reaches the test's file, and
    // nothing is removed through a descriptor that is now the test's.
    {"descriptors_closed_and_reused",
     {"ends::closes_descriptors_and_opens_a_file"},
     descriptors_taken,
     101},
};

class AbruptEnd : public testing::TestWithParam<std::tuple<AbruptEndCase, std::string>> {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quor-report-ends-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
};

std::string contents(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The junit document's start time, host, times and the tests' lines as well.
std::string masked_report(const std::string& report) {
    using quor_harness_testing::replace_matches;
    std::string text = replace_matches(
        report, R"(timestamp="[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}")",
        R"(timestamp="T")");
    text = replace_matches(text, R"(hostname="[^"]+")", R"(hostname="H")");
    text = replace_matches(text, R"( line="[0-9]+")", R"( line="L")");
    return masked(replace_matches(text, R"(time="[0-9]+\.[0-9]{3}")", R"(time="X")"));
}

TEST_P(AbruptEnd, LeavesTheFinishedTestsLinesAndNamesTheEnd) {
    const auto& [end, format] = GetParam();
    std::vector<std::string> arguments{"-Z",      "unstable-options", "--format",
                                       format,    "--test-threads",   "1",
                                       "--exact", "ends::asserts"};
    arguments.insert(arguments.end(), end.tests.begin(), end.tests.end());
    const auto test_file = directory_ / "test-file";
    const auto xml = directory_ / "report.xml";
    const auto result = quor_harness_testing::run_process(
        {.program = fault_fixture,
         .arguments = arguments,
         .environment = {{"QUOR_BOOTSTRAP", "1"},
                         {"QUOR_FAULT_REGISTRY", "abrupt-end"},
                         {"QUOR_FAULT_TEST_FILE", test_file.string()},
                         {"TEST_PREMATURE_EXIT_FILE", "premature-exit"},
                         {"XML_OUTPUT_FILE", xml.string()}},
         .stdout_mode = StdoutMode::Pipe,
         .working_directory = directory_.string()});
    const std::string out = masked_report(result.out);
    EXPECT_EQ(out, baseline(fmt::format("report_ends/{}.{}.txt", end.name, format).c_str(), out));
    EXPECT_EQ(result.err, end.error);
    EXPECT_EQ(result.status, end.status);
    EXPECT_EQ(result.signal, end.signal);
    EXPECT_EQ(std::filesystem::exists(directory_ / "premature-exit"), !end.run_ended);
    EXPECT_EQ(std::filesystem::exists(xml), end.run_ended);
    EXPECT_EQ(contents(test_file), "");
}

TEST(ReportEnds, ACrashOnAThreadOfItsOwnNamesEveryTestThatWasRunning) {
    const auto result = quor_harness_testing::run_process(
        {.program = fault_fixture,
         .arguments = {"--test-threads", "2", "--exact",
                       "ends::crashes_on_a_thread_while_another_test_runs", "ends::sleeps"},
         .environment = {{"QUOR_FAULT_REGISTRY", "abrupt-end"}},
         .stdout_mode = StdoutMode::Pipe});
    EXPECT_EQ(result.out, "\nrunning 2 tests\n");
    EXPECT_EQ(result.err,
              "error: the process crashed (signal 11, Segmentation fault) on a thread of its own "
              "while tests ends::crashes_on_a_thread_while_another_test_runs, ends::sleeps were "
              "running\n");
    EXPECT_EQ(result.signal, SIGSEGV);
}

TEST(ReportEnds, ASignalThatTheProcessIgnoredFromItsStartIsIgnoredStill) {
    const struct {
        Environment environment;
        std::string error;
        int status;
        int signal;
    } runs[] = {
        {{{"QUOR_FAULT_REGISTRY", "abrupt-end"}, {"QUOR_FAULT_IGNORE_SIGHUP", "1"}}, "", 0, 0},
        {{{"QUOR_FAULT_REGISTRY", "abrupt-end"}},
         "error: the process was ended by signal 1 (Hangup) while test ends::raises_sighup was "
         "running\n",
         -1,
         SIGHUP},
    };
    for (const auto& run : runs) {
        const auto result =
            quor_harness_testing::run_process({.program = fault_fixture,
                                               .arguments = {"--exact", "ends::raises_sighup"},
                                               .environment = run.environment,
                                               .stdout_mode = StdoutMode::Pipe});
        EXPECT_EQ(result.err, run.error);
        EXPECT_EQ(result.status, run.status);
        EXPECT_EQ(result.signal, run.signal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReportEnds, AbruptEnd,
    testing::Combine(testing::ValuesIn(abrupt_ends),
                     testing::Values("pretty", "terse", "json", "junit")),
    [](const testing::TestParamInfo<std::tuple<AbruptEndCase, std::string>>& info) {
        return std::get<0>(info.param).name + "_" + std::get<1>(info.param);
    });

}  // namespace
