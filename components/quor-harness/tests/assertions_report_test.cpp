// The checks of floats by ULPs, matchers, exceptions' messages and statements that end their
// process, tests with a folder of their own and tests that run alone, through the harness: their
// whole reports compared with baselines (time figures, thread ids and source positions masked),
// in the harness's process and each test in a process of its own.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"
#include "quor/harness/testing/text_pattern.hpp"
#include "quor/runtime/failure.hpp"

namespace {

using quor_harness_testing::baseline;
using quor_harness_testing::masked;
using quor_harness_testing::ProcessResult;

using Environment = std::map<std::string, std::string>;

ProcessResult run_assertions(std::vector<std::string> arguments, Environment environment = {}) {
    environment.emplace("QUOR_BOOTSTRAP", "1");
    return quor_harness_testing::run_process({.program = QUOR_HARNESS_ASSERTIONS_FIXTURE,
                                              .arguments = std::move(arguments),
                                              .environment = std::move(environment)});
}

// The report of the tests that `filter` selects, on one thread, in the harness's process and in
// a process of each test's own, which must be alike; the first note on backtraces removed.
std::string report_in_both_modes(const std::string& filter, const Environment& environment = {}) {
    std::string reports[2];
    for (const int isolate : {0, 1}) {
        Environment run_environment = environment;
        run_environment["QUOR_TEST_ISOLATE"] = std::to_string(isolate);
        const ProcessResult result =
            run_assertions({"--test-threads", "1", filter}, run_environment);
        std::string out = masked(result.out);
        if (const auto note = out.find(quor_runtime::backtrace_note); note != std::string::npos) {
            out.erase(note, quor_runtime::backtrace_note.size());
        }
        EXPECT_EQ(result.err, "") << "isolated: " << isolate;
        reports[isolate] = out + "status " + std::to_string(result.status) + "\n";
    }
    EXPECT_EQ(reports[0], reports[1]);
    return reports[0];
}

TEST(AssertionsReport, FloatsComparedByUlps) {
    const std::string report = report_in_both_modes("assertions::floats_");
    EXPECT_EQ(report, baseline("assertions/floats.pretty.txt", report));
}

TEST(AssertionsReport, MatchersSayWhatTheyExpectAndWhyTheValueDoesNot) {
    const std::string report = report_in_both_modes("assertions::matchers_");
    EXPECT_EQ(report, baseline("assertions/matchers.pretty.txt", report));
}

// In-process, each statement's process is forked from the harness's process, beside the
// harness's threads; isolated, from the test's own process.
TEST(AssertionsReport, StatementsThatEndTheirProcess) {
    const std::string report = report_in_both_modes("assertions::deaths_");
    EXPECT_EQ(report, baseline("assertions/deaths.pretty.txt", report));
}

// Its process is killed before the test's time limit, and the check says so, in-process and in
// the test's own process alike.
TEST(AssertionsReport, AStatementThatOutlivesTheTimeLimitFails) {
    for (const std::string isolate : {"0", "1"}) {
        const ProcessResult result =
            run_assertions({"--exact", "assertions::statement_outlives_the_time_limit"},
                           {{"QUOR_TEST_ISOLATE", isolate}});
        EXPECT_EQ(result.status, 101);
        EXPECT_NE(result.out.find("    ended: the statement outlived the test's time limit, and "
                                  "its process was killed\n"),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("1 failed"), std::string::npos) << result.out;
    }
}

// A folder per try: the passing test's goes, the failing test's stays with its file, named in
// its output, under TEST_TMPDIR.
TEST(AssertionsReport, AFailingTestKeepsItsFolder) {
    const auto base = std::filesystem::path(testing::TempDir()) / "quor-test-folders";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    for (const std::string isolate : {"0", "1"}) {
        const ProcessResult result = run_assertions(
            {"--test-threads", "1", "assertions::folder_of_"}, {{"TEST_TMPDIR", base.string()},
                                                                {"QUOR_TEST_ISOLATE", isolate},
                                                                {"QUOR_TEST_RETRIES", "1"}});
        std::string out = quor_harness_testing::replace_matches(
            masked(result.out), base.string() + "/(quor-[a-z_]+)-[A-Za-z0-9]{6}", "TMP/$1-XXXXXX");
        if (const auto note = out.find(quor_runtime::backtrace_note); note != std::string::npos) {
            out.erase(note, quor_runtime::backtrace_note.size());
        }
        EXPECT_EQ(out, baseline("assertions/folders.pretty.txt", out)) << "isolated: " << isolate;
        EXPECT_EQ(result.status, 101);
        std::vector<std::string> kept;
        for (const auto& folder : std::filesystem::directory_iterator(base)) {
            EXPECT_TRUE(std::filesystem::exists(folder.path() / "tiles.txt")) << folder.path();
            EXPECT_NE(result.out.find(folder.path().string()), std::string::npos) << result.out;
            kept.push_back(folder.path().filename().string().substr(0, 37));
            std::filesystem::remove_all(folder.path());
        }
        // The failed try's and the retry's.
        EXPECT_EQ(kept, std::vector<std::string>(2, "quor-assertions__folder_of_a_failing_"));
    }
    std::filesystem::remove_all(base);
}

// The overlap tests' log, checked: each test that runs alone starts with no test running and
// sees none start before it ends; the others run at once (more than one at some moment). Returns
// the most tests seen running at once.
std::size_t most_at_once_checking_the_alone(const std::string& log, std::size_t tries) {
    std::istringstream lines(log);
    std::set<std::string> running;
    std::size_t most = 0;
    std::size_t lines_read = 0;
    std::string event;
    std::string name;
    while (lines >> event >> name) {
        ++lines_read;
        const bool alone = name.ends_with("_alone");
        if (event == "start") {
            EXPECT_TRUE(!alone || running.empty()) << name << " started beside others:\n" << log;
            EXPECT_TRUE(std::ranges::none_of(
                running, [](const std::string& other) { return other.ends_with("_alone"); }))
                << name << " started beside a test that runs alone:\n"
                << log;
            running.insert(name);
            most = std::max(most, running.size());
        } else {
            EXPECT_EQ(running.erase(name), 1U) << log;
        }
    }
    EXPECT_EQ(lines_read, 2 * tries) << log;
    EXPECT_TRUE(running.empty()) << log;
    return most;
}

struct OverlapRun {
    std::string name;
    std::vector<std::string> arguments;
    Environment environment;
    std::size_t tries = 9;
};

void PrintTo(const OverlapRun& run, std::ostream* os) {
    *os << run.name;
}

class ExclusiveTests : public testing::TestWithParam<OverlapRun> {};

TEST_P(ExclusiveTests, NeverOverlapAnotherTest) {
    const OverlapRun& run = GetParam();
    const auto folder = std::filesystem::path(testing::TempDir()) / ("quor-overlap-" + run.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Environment environment = run.environment;
    environment["QUOR_FIXTURE_OVERLAP_DIR"] = folder.string();
    std::vector<std::string> arguments = run.arguments;
    arguments.insert(arguments.end(), {"--test-threads", "4", "overlap::"});
    const ProcessResult result = run_assertions(arguments, environment);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("test result: ok. 9 passed; 0 failed"), std::string::npos)
        << result.out;
    std::ostringstream log;
    log << std::ifstream(folder / "log").rdbuf();
    EXPECT_GT(most_at_once_checking_the_alone(log.str(), run.tries), 1U) << log.str();
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ExclusiveTests,
    testing::Values(
        OverlapRun{"in_process", {}, {}}, OverlapRun{"isolated", {}, {{"QUOR_TEST_ISOLATE", "1"}}},
        OverlapRun{"shuffled", {"-Z", "unstable-options", "--shuffle-seed", "7"}, {}},
        OverlapRun{"retried", {}, {{"QUOR_TEST_RETRIES", "2"}, {"QUOR_FIXTURE_FLAKY", "1"}}, 10},
        OverlapRun{
            "retried_isolated",
            {},
            {{"QUOR_TEST_RETRIES", "2"}, {"QUOR_FIXTURE_FLAKY", "1"}, {"QUOR_TEST_ISOLATE", "1"}},
            10}),
    [](const testing::TestParamInfo<OverlapRun>& info) { return info.param.name; });

// Listed in the json list only where set.
TEST(ExclusiveTests, ListedInTheJsonListOnlyWhereSet) {
    const ProcessResult result =
        run_assertions({"--list", "--format", "json", "-Z", "unstable-options", "overlap::t"});
    EXPECT_EQ(result.status, 0);
    std::size_t exclusive = 0;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"exclusive\":true") != std::string::npos) {
            ++exclusive;
            EXPECT_NE(line.find("_alone"), std::string::npos) << line;
        } else {
            EXPECT_EQ(line.find("exclusive"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(exclusive, 2U) << result.out;
}

}  // namespace
