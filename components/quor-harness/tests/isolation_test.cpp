// Tests in processes of their own, as real processes: each process forked by the fork server, or
// started afresh from the program (with QUOR_TEST_FORK_SERVER=0, or where the server's check at
// start finds a thread that a fork would not survive), with the same reports either way; the
// server and its processes end with the harness; and time limits of a test's own, in-process
// and isolated.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "junit_support.hpp"
#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/fixtures.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"
#include "quor/harness/testing/text_pattern.hpp"

namespace {

using quor_harness_testing::baseline;
using quor_harness_testing::masked;
using quor_harness_testing::run_fault_fixture;
using quor_harness_testing::StdoutMode;

using Environment = std::map<std::string, std::string>;

// How each test's process begins.
enum class Path {
    ForkServer,  // forked by the fork server
    Afresh,      // started afresh, as QUOR_TEST_FORK_SERVER=0 asks
    FallenBack,  // started afresh, since a thread runs that the server's check does not allow
};

std::string path_name(Path path) {
    switch (path) {
        case Path::ForkServer: return "fork_server";
        case Path::Afresh: return "afresh";
        case Path::FallenBack: return "fallen_back";
    }
    return "";
}

// `environment` with each test in a process of its own, begun as `path` says.
Environment isolated_by(Path path, Environment environment) {
    environment["QUOR_TEST_ISOLATE"] = "1";
    switch (path) {
        case Path::ForkServer: break;
        case Path::Afresh: environment["QUOR_TEST_FORK_SERVER"] = "0"; break;
        case Path::FallenBack: environment["QUOR_FAULT_THREAD_AT_START"] = "running"; break;
    }
    return environment;
}

const std::string fallback_line =
    "warning: each test's process is started afresh, not forked by the fork server: 1 thread "
    "besides the main one was running when the harness started, and no fork handler stopped it\n";

std::string read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The lines of `text`, sorted: the report of tests run at once, whose lines come in the order
// the tests end.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    std::ranges::sort(lines);
    return lines;
}

class TemporaryDirectory : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quor-isolation-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
};

// ---- The kit of faulting tests: the same report whichever way the tests' processes begin.

struct KitCase {
    std::string name;
    Environment environment;
    std::vector<std::string> arguments;
    const char* baseline;
    std::vector<Path> paths;
};

void PrintTo(const KitCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultKit : public TemporaryDirectory, public testing::WithParamInterface<KitCase> {};

TEST_P(FaultKit, ReportsTheSameWhicheverWayTheProcessesBegin) {
    const KitCase& kit = GetParam();
    Environment environment = kit.environment;
    // Where ends::closes_descriptors_and_opens_a_file opens its file.
    environment["QUOR_FAULT_TEST_FILE"] = (directory_ / "test-file").string();
    for (const Path path : kit.paths) {
        SCOPED_TRACE(path_name(path));
        const auto result = run_fault_fixture(kit.arguments, isolated_by(path, environment));
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.err, "");
        const std::string out = masked(result.out);
        EXPECT_EQ(out, baseline(kit.baseline, out));
        // The file took the number of the report's descriptor, and got none of the report.
        EXPECT_EQ(read_file(environment["QUOR_FAULT_TEST_FILE"]), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Isolation, FaultKit,
    testing::Values(
        // Isolated.ReportsEveryTestOfTheFaultRegistry runs it with the fork server.
        KitCase{"fault_registry",
                {{"QUOR_TEST_TIMEOUT", "3"}},
                {"--test-threads", "1"},
                "fault/reports_every_test_of_the_fault_registry.txt",
                {Path::Afresh}},
        // The ends that only a handler sees in the harness's own process are ends of a test's
        // process here; the two tests that wait for another test in the same process are left
        // out.
        KitCase{"abrupt_end_registry",
                {{"QUOR_FAULT_REGISTRY", "abrupt-end"}, {"QUOR_TEST_TIMEOUT", "3"}},
                {"--test-threads", "1", "--skip", "sleeps", "--skip", "while_another_test_runs"},
                "isolation/abrupt_end_registry.txt",
                {Path::ForkServer, Path::Afresh}},
        KitCase{"exit_at_once_and_a_forked_process_left_behind",
                {{"QUOR_FAULT_REGISTRY", "isolation"}, {"QUOR_TEST_TIMEOUT", "3"}},
                {"--test-threads", "1", "--show-output", "faults::"},
                "isolation/exit_at_once_and_a_forked_process_left_behind.txt",
                {Path::ForkServer, Path::Afresh}}),
    [](const testing::TestParamInfo<KitCase>& info) { return info.param.name; });

// ---- Which way each test's process begins, and the line that says when the server is not used.

struct BeginningCase {
    std::string name;
    Environment environment;
    const char* baseline;
    std::string err;
};

void PrintTo(const BeginningCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcessBeginning : public testing::TestWithParam<BeginningCase> {};

TEST_P(ProcessBeginning, FollowsTheCheckAtStart) {
    const BeginningCase& beginning = GetParam();
    Environment environment = beginning.environment;
    environment["QUOR_FAULT_REGISTRY"] = "isolation";
    const auto result = run_fault_fixture(
        {"--show-output", "--exact", "began::tells_how_its_process_began"}, environment);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, beginning.err);
    const std::string out = masked(result.out);
    EXPECT_EQ(out, baseline(beginning.baseline, out));
}

const char* const forked = "isolation/began_as_a_fork.txt";
const char* const afresh = "isolation/began_with_the_program.txt";

INSTANTIATE_TEST_SUITE_P(
    Isolation, ProcessBeginning,
    testing::Values(
        BeginningCase{"forked", {{"QUOR_TEST_ISOLATE", "1"}}, forked, ""},
        // A thread that a fork handler stops before a fork, as OpenBLAS's workers are stopped.
        BeginningCase{
            "forked_with_a_thread_that_a_fork_handler_stops",
            {{"QUOR_TEST_ISOLATE", "1"}, {"QUOR_FAULT_THREAD_AT_START", "stopped-at-fork"}},
            forked,
            ""},
        BeginningCase{"afresh_when_asked",
                      {{"QUOR_TEST_ISOLATE", "1"}, {"QUOR_TEST_FORK_SERVER", "0"}},
                      afresh,
                      ""},
        BeginningCase{"afresh_with_a_thread_that_keeps_running",
                      {{"QUOR_TEST_ISOLATE", "1"}, {"QUOR_FAULT_THREAD_AT_START", "running"}},
                      afresh,
                      fallback_line},
        BeginningCase{"afresh_when_asked_with_a_thread_that_keeps_running",
                      {{"QUOR_TEST_ISOLATE", "1"},
                       {"QUOR_TEST_FORK_SERVER", "0"},
                       {"QUOR_FAULT_THREAD_AT_START", "running"}},
                      afresh,
                      ""},
        BeginningCase{"in_process", {{"QUOR_FAULT_THREAD_AT_START", "running"}}, afresh, ""}),
    [](const testing::TestParamInfo<BeginningCase>& info) { return info.param.name; });

TEST(Isolation, NoServerIsCheckedForWhereNoTestRunsInAProcessOfItsOwn) {
    const Environment environment{{"QUOR_BOOTSTRAP", "1"},
                                  {"QUOR_TEST_ISOLATE", "1"},
                                  {"QUOR_FAULT_REGISTRY", "isolation"},
                                  {"QUOR_FAULT_THREAD_AT_START", "running"}};
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--list"},
          {"-Z", "unstable-options", "--force-run-in-process", "--exact",
           "began::tells_how_its_process_began"}}) {
        const auto result = run_fault_fixture(arguments, environment);
        EXPECT_EQ(result.status, 0) << quor_harness_testing::shown(arguments);
        EXPECT_EQ(result.err, "") << quor_harness_testing::shown(arguments);
    }
}

// ---- Every report, file and count of a run, the same whichever way the processes begin.

struct AccountingCase {
    std::string name;
    std::vector<std::string> arguments;
    Environment environment = {};
    // With several threads the report's lines come in the order the tests end.
    bool lines_in_any_order = false;
};

void PrintTo(const AccountingCase& c, std::ostream* os) {
    *os << c.name;
}

class Accounting : public TemporaryDirectory, public testing::WithParamInterface<AccountingCase> {
protected:
    struct Run {
        quor_harness_testing::ProcessResult result;
        std::string xml;
        std::string log;
        bool premature_exit_file_left;
    };

    Run run(Path path) {
        const AccountingCase& accounting = GetParam();
        const auto xml = directory_ / (path_name(path) + ".xml");
        const auto log = directory_ / (path_name(path) + ".log");
        const auto premature_exit = directory_ / (path_name(path) + ".premature-exit");
        std::vector<std::string> arguments{"-Z",     "unstable-options", "--logfile", log.string(),
                                           "--skip", "sleeps",           "--skip",    "hangs",
                                           "--skip", "exits_once"};
        arguments.insert(arguments.end(), accounting.arguments.begin(), accounting.arguments.end());
        Environment environment = accounting.environment;
        environment.insert({{"QUOR_BOOTSTRAP", "1"},
                            {"XML_OUTPUT_FILE", xml.string()},
                            {"TEST_PREMATURE_EXIT_FILE", premature_exit.string()}});
        Run run{.result = run_fault_fixture(arguments, isolated_by(path, environment)),
                .xml = junit_testing::masked_document(read_file(xml)),
                .log = read_file(log),
                .premature_exit_file_left = std::filesystem::exists(premature_exit)};
        // The junit report's times and start too, where it is the console's.
        run.result.out = junit_testing::masked_document(run.result.out);
        return run;
    }
};

TEST_P(Accounting, IsTheSameWhicheverWayTheProcessesBegin) {
    const Run forked = run(Path::ForkServer);
    const Run started = run(Path::Afresh);
    EXPECT_EQ(forked.result.status, 101);
    EXPECT_EQ(forked.result.status, started.result.status);
    EXPECT_EQ(forked.result.err, started.result.err);
    if (GetParam().lines_in_any_order) {
        EXPECT_EQ(sorted_lines(forked.result.out), sorted_lines(started.result.out));
        EXPECT_EQ(sorted_lines(forked.xml), sorted_lines(started.xml));
    } else {
        EXPECT_EQ(forked.result.out, started.result.out);
        EXPECT_EQ(forked.xml, started.xml);
    }
    EXPECT_NE(forked.xml.find("<testsuite "), std::string::npos) << forked.xml;
    EXPECT_EQ(sorted_lines(forked.log), sorted_lines(started.log));
    EXPECT_NE(forked.log, "");
    EXPECT_FALSE(forked.premature_exit_file_left);
    EXPECT_FALSE(started.premature_exit_file_left);
}

INSTANTIATE_TEST_SUITE_P(
    Isolation, Accounting,
    testing::Values(
        AccountingCase{"pretty", {"--test-threads", "1"}},
        AccountingCase{"terse", {"--test-threads", "1", "--format", "terse"}},
        AccountingCase{"json", {"--test-threads", "1", "--format", "json", "--report-time"}},
        AccountingCase{"junit", {"--test-threads", "1", "--format", "junit"}},
        AccountingCase{"fail_fast", {"--test-threads", "1", "--fail-fast"}},
        AccountingCase{"shard",
                       {"--test-threads", "1", "--format", "json"},
                       {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}}},
        AccountingCase{"pretty_on_three_threads", {"--test-threads", "3"}, {}, true},
        AccountingCase{
            "json_on_three_threads", {"--test-threads", "3", "--format", "json"}, {}, true}),
    [](const testing::TestParamInfo<AccountingCase>& info) { return info.param.name; });

// ---- The server and the processes it forked do not outlive the harness.

// The process has ended: it is gone, or only waits to be reaped.
bool has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return true;
    }
    const auto name_end = text.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= text.size() || text[name_end + 2] == 'Z'
           || text[name_end + 2] == 'X';
}

TEST(Isolation, TheServerAndItsProcessesEndWithTheHarness) {
    // The test shows its process and its parent, the server, then waits half a minute: the
    // harness is killed once it has shown them.
    const auto result = quor_harness_testing::run_process(
        {.program = QUOR_HARNESS_FAULT_FIXTURE,
         .arguments = {"--no-capture", "--exact", "ends::shows_its_process_and_waits"},
         .environment = {{"QUOR_FAULT_REGISTRY", "isolation"}, {"QUOR_TEST_ISOLATE", "1"}},
         .stdout_mode = StdoutMode::Pipe,
         .kill_once_seen = ", waiting\n"});
    ASSERT_TRUE(result.killed_once_seen) << result.out << result.err;
    const auto shown = quor_harness_testing::first_match(
        result.out, "process ([0-9]+) of parent ([0-9]+), waiting");
    ASSERT_TRUE(shown) << result.out;
    const std::vector<pid_t> processes{static_cast<pid_t>(std::stol((*shown)[1])),
                                       static_cast<pid_t>(std::stol((*shown)[2]))};
    // Long before the test's wait would end on its own.
    for (int look = 0; look < 100 && !std::ranges::all_of(processes, has_ended); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const pid_t process : processes) {
        EXPECT_TRUE(has_ended(process)) << process;
        if (!has_ended(process)) {
            ::kill(process, SIGKILL);
        }
    }
}

// ---- A test's own time limit, below and above the run's, in-process and isolated.

struct LimitCase {
    std::string name;
    Environment environment;
    const char* baseline;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class OwnTimeLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(OwnTimeLimit, HoldsForItsTestInsteadOfTheRuns) {
    // With three threads, the tests end one after another: limits::given_one_second at its own
    // limit, limits::given_the_runs_limit at the run's 3 seconds, limits::given_ten_seconds
    // after sleeping 4 seconds, past the run's limit but within its own.
    Environment environment = GetParam().environment;
    environment.insert({{"QUOR_FAULT_REGISTRY", "isolation"}, {"QUOR_TEST_TIMEOUT", "3"}});
    const auto result = run_fault_fixture({"--test-threads", "3", "limits::"}, environment);
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.err, "");
    const std::string out = masked(result.out);
    EXPECT_EQ(out, baseline(GetParam().baseline, out));
}

INSTANTIATE_TEST_SUITE_P(
    Isolation, OwnTimeLimit,
    testing::Values(LimitCase{"in_process", {}, "isolation/own_time_limits.in_process.txt"},
                    LimitCase{"fork_server", isolated_by(Path::ForkServer, {}),
                              "isolation/own_time_limits.isolated.txt"},
                    LimitCase{"afresh", isolated_by(Path::Afresh, {}),
                              "isolation/own_time_limits.isolated.txt"}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST(Isolation, TheJsonListShowsATimeLimitOnlyWhereATestHasOne) {
    const auto result =
        run_fault_fixture({"-Z", "unstable-options", "--format", "json", "--list", "limits::"},
                          {{"QUOR_BOOTSTRAP", "1"}, {"QUOR_FAULT_REGISTRY", "isolation"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, baseline("isolation/own_time_limits.list.jsonl", result.out));
}

}  // namespace
