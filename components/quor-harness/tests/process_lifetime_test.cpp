// The processes of a run end with it: a test's own process, forked by the fork server or started
// afresh, and a property's case forked from the test's thread, in-process or in the test's own
// process, are all gone once the harness is ended by SIGTERM or SIGKILL, and nothing holds the
// harness's output open any more. And a fork server that a test kills fails only the tests still
// running: one whose process had reported keeps its result, and the run goes on.

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "quor/harness/testing/process_run.hpp"

namespace {

using Environment = std::map<std::string, std::string>;

// The variable that every process of one run has in its environment, as each inherits it.
constexpr std::string_view mark_variable = "QUOR_LIFETIME_TEST_MARK";

// The processes, not yet ended, whose environment holds `mark`.
std::vector<pid_t> processes_marked(const std::string& mark) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process that has ended, not yet reaped, shows an empty environment.
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');) {
            if (variable == mark) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return found;
}

// The marked processes still there two seconds after the run's end, looked for every 10 ms.
std::vector<pid_t> left_after_the_run(const std::string& mark) {
    std::vector<pid_t> left = processes_marked(mark);
    for (int look = 0; look < 200 && !left.empty(); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = processes_marked(mark);
    }
    return left;
}

enum class Path { InProcess, ForkServer, Afresh, FallenBack };

Environment environment_of(Path path) {
    switch (path) {
        case Path::InProcess: return {};
        case Path::ForkServer: return {{"QUOR_TEST_ISOLATE", "1"}};
        case Path::Afresh: return {{"QUOR_TEST_ISOLATE", "1"}, {"QUOR_TEST_FORK_SERVER", "0"}};
        case Path::FallenBack:
            return {{"QUOR_TEST_ISOLATE", "1"}, {"QUOR_FAULT_THREAD_AT_START", "running"}};
    }
    return {};
}

std::string path_name(Path path) {
    switch (path) {
        case Path::InProcess: return "in_process";
        case Path::ForkServer: return "fork_server";
        case Path::Afresh: return "afresh";
        case Path::FallenBack: return "fallen_back";
    }
    return "";
}

void PrintTo(Path path, std::ostream* os) {
    *os << path_name(path);
}

struct Hang {
    std::string name;
    std::string test;
    std::string line;  // what it writes once it hangs
};

void PrintTo(const Hang& hang, std::ostream* os) {
    *os << hang.name;
}

const Hang in_a_test{"test", "hangs::in_its_test", "hanging in its test\n"};
const Hang in_a_case{"property_case", "hangs::in_a_case", "hanging in a case\n"};

std::string case_name(const testing::TestParamInfo<std::tuple<Path, Hang, int>>& info) {
    const auto& [path, hang, signal_number] = info.param;
    return path_name(path) + "_" + hang.name + "_"
           + (signal_number == SIGTERM ? "sigterm" : "sigkill");
}

class RunProcesses : public testing::TestWithParam<std::tuple<Path, Hang, int>> {};

TEST_P(RunProcesses, EndWithTheHarness) {
    const auto& [path, hang, signal_number] = GetParam();
    static int runs = 0;
    const std::string mark = std::string(mark_variable) + "=" + std::to_string(::getpid()) + "."
                             + std::to_string(++runs);
    Environment environment = environment_of(path);
    environment["QUOR_FAULT_REGISTRY"] = "lifetime";
    environment[std::string(mark_variable)] = mark.substr(mark_variable.size() + 1);
    // Without capture, so that the hanging process writes on the run's own output.
    const auto result =
        quor_harness_testing::run_process({.program = QUOR_HARNESS_FAULT_FIXTURE,
                                           .arguments = {"--no-capture", "--exact", hang.test},
                                           .environment = environment,
                                           .stdout_mode = quor_harness_testing::StdoutMode::Pipe,
                                           .kill_once_seen = hang.line,
                                           .kill_signal = signal_number,
                                           .reading_after_the_end = std::chrono::seconds(2)});
    ASSERT_TRUE(result.killed_once_seen) << result.out << result.err;
    EXPECT_EQ(result.signal, signal_number) << result.err;
    const std::vector<pid_t> left = left_after_the_run(mark);
    EXPECT_EQ(left, std::vector<pid_t>{});
    for (const pid_t process : left) {
        ::kill(process, SIGKILL);
    }
    // No process of the run holds the harness's output: its reader sees the end.
    EXPECT_TRUE(result.output_ended);
}

INSTANTIATE_TEST_SUITE_P(Lifetime, RunProcesses,
                         testing::Combine(testing::Values(Path::InProcess, Path::ForkServer,
                                                          Path::Afresh, Path::FallenBack),
                                          testing::Values(in_a_test, in_a_case),
                                          testing::Values(SIGTERM, SIGKILL)),
                         case_name);

TEST(Lifetime, TestsThatReportedKeepTheirResultWhenATestKillsTheForkServer) {
    const auto result = quor_harness_testing::run_process(
        {.program = QUOR_HARNESS_FAULT_FIXTURE,
         .arguments = {"--test-threads", "2"},
         .environment = {{"QUOR_FAULT_REGISTRY", "server-loss"}, {"QUOR_TEST_ISOLATE", "1"}}});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.err, "");
    for (const std::string line : {"test server::finishes_while_it_is_stopped ... ok\n",
                                   "test server::is_killed_by_a_test ... FAILED\n",
                                   "test server::then_starts_a_process_afresh ... ok\n",
                                   "\n---- server::is_killed_by_a_test stdout ----\n"
                                   "the fork server ended before the test's process did\n\n",
                                   "test result: FAILED. 2 passed; 1 failed;"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\nin:\n" << result.out;
    }
}

}  // namespace
