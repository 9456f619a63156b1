// Tests that fail and run again (QUOR_TEST_RETRIES), as real processes of the retry registry:
// every format's report of tests that fail on their first try only, on every try, and crash or
// exit on their first try in processes of their own; the exit status with and without
// QUOR_TEST_FLAKY_FAILS; retries beside a time limit, --fail-fast, --ensure-time, sharding and an
// exit from a test. Then what a run tells GitHub Actions: the workflow commands on standard error
// and the summary appended to GITHUB_STEP_SUMMARY.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "junit_reader.hpp"
#include "junit_support.hpp"
#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/fixtures.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/numbered_registry.hpp"
#include "quor/harness/testing/retry_registry.hpp"
#include "quor/runtime/print.hpp"

namespace {

using quor_harness_testing::baseline;
using quor_harness_testing::masked;
using quor_harness_testing::ProcessResult;

using Environment = std::map<std::string, std::string>;
using Arguments = std::vector<std::string>;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// A directory of its own, removed with its owner: for the retry registry's counts of tries, and
// for files that a run writes.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quor-retry-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory");
        }
        path_ = pattern;
    }
    ~TemporaryDirectory() { std::filesystem::remove_all(path_); }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// How many times the retry registry's test `test` ran.
int tries_of(const TemporaryDirectory& counts, const std::string& test) {
    int tries = 0;
    std::ifstream(counts.path() / test) >> tries;
    return tries;
}

// The retry registry in the fault fixture's program, with the unstable options allowed, counting
// its tries in `counts`.
ProcessResult run_retry_fixture(Arguments arguments, Environment environment,
                                const TemporaryDirectory& counts) {
    arguments.insert(arguments.begin(), {"-Z", "unstable-options"});
    environment.emplace("QUOR_BOOTSTRAP", "1");
    environment.emplace("QUOR_FAULT_REGISTRY", "retry");
    environment.emplace("QUOR_RETRY_FIXTURE_DIR", counts.path().string());
    return quor_harness_testing::run_fault_fixture(std::move(arguments), std::move(environment));
}

// ---- Every format

struct RetriedRun {
    std::string name;
    Arguments tests;
    Environment environment;
};

void PrintTo(const RetriedRun& run, std::ostream* os) {
    *os << run.name;
}

const std::vector<RetriedRun> retried_runs{
    {"in_process",
     {"retry::fails_every_try", "retry::fails_first_try", "retry::must_fail_passes_first_try",
      "retry::passes", "retry::skips_after_failing"},
     {{"QUOR_TEST_RETRIES", "2"}}},
    // Each try in a new process: the counts of tries live outside it.
    {"isolated",
     {"retry::crashes_first_try", "retry::exits_first_try", "retry::fails_every_try",
      "retry::fails_first_try", "retry::passes"},
     {{"QUOR_TEST_RETRIES", "1"}, {"QUOR_TEST_ISOLATE", "1"}}},
};

ProcessResult run_in_format(const RetriedRun& run, const std::string& format,
                            const TemporaryDirectory& counts) {
    Arguments arguments{"--format", format, "--test-threads", "1", "--exact"};
    arguments.insert(arguments.end(), run.tests.begin(), run.tests.end());
    return run_retry_fixture(arguments, run.environment, counts);
}

class RetriedReport : public testing::TestWithParam<std::tuple<RetriedRun, std::string>> {};

TEST_P(RetriedReport, KeepsEveryTryAndNamesTheFlakyTests) {
    const auto& [run, format] = GetParam();
    const TemporaryDirectory counts;
    const ProcessResult result = run_in_format(run, format, counts);
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.err, "");
    const std::string report =
        format == "junit" ? junit_testing::masked_document(result.out) : masked(result.out);
    EXPECT_EQ(report, baseline(("retry/" + run.name + "." + format + ".txt").c_str(), report));
}

INSTANTIATE_TEST_SUITE_P(Retry, RetriedReport,
                         testing::Combine(testing::ValuesIn(retried_runs),
                                          testing::Values("pretty", "terse", "json", "junit")),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param);
                         });

class RetriedJunit : public junit_testing::JunitSchema {};

// A test case that junitparser reads as passed, with no output of its own.
junit_testing::ReadCase passed(std::string name) {
    return {std::move(name), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

TEST_F(RetriedJunit, ValidatesAndReadsAsEachTestsVerdict) {
    // junitparser sees the verdict: a flaky test passed, with no output of its own; a test that
    // failed every try failed as its first try did.
    const std::map<std::string, std::vector<junit_testing::ReadCase>> expected{
        {"in_process",
         {{"fails_every_try", "failure", "the tile count was 7", "error", "the tile count was 7",
           "try 1\nError: the tile count was 7\n"},
          passed("fails_first_try"),
          passed("must_fail_passes_first_try"),
          passed("passes"),
          {"skips_after_failing", "failure", "assertion `left != right` failed", "assertion",
           "assertion `left != right` failed\n  left: 1\n right: 1",
           "try 1\n\n"
           "thread 'retry::skips_after_failing' (ID) panicked at "
           "components/quor-harness/testing/src/retry_registry.cpp:L:C:\n"
           "assertion `left != right` failed\n  left: 1\n right: 1\n"}}},
        {"isolated",
         {passed("crashes_first_try"),
          passed("exits_first_try"),
          {"fails_every_try", "failure", "the tile count was 7", "error", "the tile count was 7",
           "try 1\nError: the tile count was 7\n"},
          passed("fails_first_try"),
          passed("passes")}},
    };
    for (const RetriedRun& run : retried_runs) {
        SCOPED_TRACE(run.name);
        const TemporaryDirectory counts;
        const ProcessResult result = run_in_format(run, "junit", counts);
        EXPECT_EQ(validation_errors(result.out), "") << result.out;
        std::ofstream(document_) << result.out;
        junit_testing::expect_read(junit_testing::read_by_junitparser(document_),
                                   expected.at(run.name), quor_harness_retry::retry_registry());
    }
}

// ---- The exit status

struct StatusCase {
    std::string name;
    Environment environment;
    int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class RetriedStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(RetriedStatus, FailsTheRunOnlyForAFailureOrWhenAskedForAFlakyTest) {
    const StatusCase& c = GetParam();
    const TemporaryDirectory counts;
    const ProcessResult result = run_retry_fixture(
        {"--test-threads", "1", "--exact", "retry::fails_first_try", "retry::passes"},
        c.environment, counts);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
    const std::string report = masked(result.out);
    EXPECT_EQ(report, baseline(("retry/status_" + c.name + ".txt").c_str(), report));
}

INSTANTIATE_TEST_SUITE_P(
    Retry, RetriedStatus,
    testing::Values(StatusCase{"flaky_test_passes_the_run", {{"QUOR_TEST_RETRIES", "1"}}, 0},
                    StatusCase{"flaky_test_fails_the_run_when_asked",
                               {{"QUOR_TEST_RETRIES", "1"}, {"QUOR_TEST_FLAKY_FAILS", "1"}},
                               101},
                    StatusCase{"flaky_fails_set_to_zero",
                               {{"QUOR_TEST_RETRIES", "1"}, {"QUOR_TEST_FLAKY_FAILS", "0"}},
                               0},
                    StatusCase{
                        "flaky_fails_without_retries", {{"QUOR_TEST_FLAKY_FAILS", "1"}}, 101},
                    StatusCase{"zero_retries", {{"QUOR_TEST_RETRIES", "0"}}, 101}),
    [](const auto& info) { return info.param.name; });

// Variables that ask for nothing leave every byte of every format as it is without them.
TEST(Retry, AVariableThatAsksForNothingChangesNoByte) {
    const std::vector<Environment> asking_nothing{
        {{"QUOR_TEST_RETRIES", "0"}},
        {{"QUOR_TEST_FLAKY_FAILS", "1"}},
        {{"GITHUB_ACTIONS", "false"}},
        {{"GITHUB_STEP_SUMMARY", ""}},
    };
    for (const std::string format : {"pretty", "terse", "json", "junit"}) {
        const Arguments arguments{
            "--format",     format, "--test-threads", "1", "--exact", "retry::fails_first_try",
            "retry::passes"};
        const TemporaryDirectory unset_counts;
        const ProcessResult unset = run_retry_fixture(arguments, {}, unset_counts);
        for (const Environment& environment : asking_nothing) {
            SCOPED_TRACE(format + " with " + environment.begin()->first);
            const TemporaryDirectory counts;
            const ProcessResult result = run_retry_fixture(arguments, environment, counts);
            EXPECT_EQ(result.status, unset.status);
            EXPECT_EQ(junit_testing::masked_document(result.out),
                      junit_testing::masked_document(unset.out));
            EXPECT_EQ(result.err, unset.err);
            EXPECT_EQ(tries_of(counts, "fails_first_try"), 1);
        }
    }
}

// ---- Retries and the rest

struct BesideCase {
    std::string name;
    Arguments arguments;
    Environment environment;
    int status;
    std::map<std::string, int> tries;  // of the tests that ran
};

void PrintTo(const BesideCase& c, std::ostream* os) {
    *os << c.name;
}

class RetriesBeside : public testing::TestWithParam<BesideCase> {};

TEST_P(RetriesBeside, RetryOnlyWhatCanRunAgain) {
    const BesideCase& c = GetParam();
    const TemporaryDirectory counts;
    const ProcessResult result = run_retry_fixture(c.arguments, c.environment, counts);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
    for (const auto& [test, tries] : c.tries) {
        EXPECT_EQ(tries_of(counts, test), tries) << test;
    }
    const std::string report = masked(result.out);
    EXPECT_EQ(report, baseline(("retry/beside_" + c.name + ".txt").c_str(), report));
}

const Environment one_retry{{"QUOR_TEST_RETRIES", "1"}};

Environment one_retry_with(Environment more) {
    more.insert(one_retry.begin(), one_retry.end());
    return more;
}

INSTANTIATE_TEST_SUITE_P(
    Retry, RetriesBeside,
    testing::Values(
        // In-process, a test past its time limit is left running, not run again: a retry would
        // run beside it, and the process must end with status 101 all the same.
        BesideCase{"time_limit_in_process",
                   {"--test-threads", "1", "--exact", "retry::hangs_first_try", "retry::passes"},
                   one_retry_with({{"QUOR_TEST_TIMEOUT", "1"}}),
                   101,
                   {{"hangs_first_try", 1}, {"passes", 1}}},
        // In a process of its own, it is killed, and runs again in a new one.
        BesideCase{"time_limit_isolated",
                   {"--test-threads", "1", "--exact", "retry::hangs_first_try", "retry::passes"},
                   one_retry_with({{"QUOR_TEST_TIMEOUT", "1"}, {"QUOR_TEST_ISOLATE", "1"}}),
                   0,
                   {{"hangs_first_try", 2}, {"passes", 1}}},
        // The fast test's tries are over while the slow one's first is still running: once it
        // has failed, the run is stopping, and the slow one's failed try is not run again.
        BesideCase{"fail_fast",
                   {"--fail-fast", "--test-threads", "2", "--exact", "retry::fails_every_try",
                    "retry::fails_first_try_slowly"},
                   one_retry,
                   101,
                   {{"fails_every_try", 2}, {"fails_first_try_slowly", 1}}},
        BesideCase{"without_fail_fast",
                   {"--test-threads", "2", "--exact", "retry::fails_every_try",
                    "retry::fails_first_try_slowly"},
                   one_retry,
                   101,
                   {{"fails_every_try", 2}, {"fails_first_try_slowly", 2}}},
        // Each try is judged by its own time.
        BesideCase{"ensure_time",
                   {"--ensure-time", "--report-time", "--test-threads", "1", "--exact",
                    "retry::slow_first_try", "retry::passes"},
                   one_retry_with({{"QUOR_TEST_TIME_UNIT", "300,500"}}),
                   0,
                   {{"slow_first_try", 2}, {"passes", 1}}}),
    [](const auto& info) { return info.param.name; });

// A test that exits the process in-process ends the run as it does without retries: nothing is
// left to run it again.
TEST(Retry, AnExitFromATestEndsTheRunAsWithoutRetries) {
    const Arguments arguments{"--test-threads", "1", "--exact", "retry::exits_first_try",
                              "retry::passes"};
    const TemporaryDirectory unset_counts;
    const ProcessResult unset = run_retry_fixture(arguments, {}, unset_counts);
    const TemporaryDirectory counts;
    const ProcessResult retried = run_retry_fixture(arguments, one_retry, counts);
    EXPECT_EQ(retried.status, 101);
    EXPECT_EQ(retried.out, unset.out);
    EXPECT_EQ(retried.err, unset.err);
    EXPECT_EQ(retried.err,
              "error: the process was asked to exit with status 0 by test "
              "retry::exits_first_try, before the run finished\n");
    EXPECT_EQ(tries_of(counts, "exits_first_try"), 1);
}

// Each shard runs its own tests' tries, and none of another shard's.
TEST(Retry, ATestsTriesStayInItsShard) {
    const TemporaryDirectory counts;
    std::map<std::string, std::set<std::string>> shards_of;  // test -> shards with its events
    for (const std::string index : {"0", "1"}) {
        const ProcessResult result = run_retry_fixture(
            {"--format", "json", "--test-threads", "1", "--exact", "retry::fails_every_try",
             "retry::fails_first_try", "retry::passes"},
            one_retry_with({{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", index}}), counts);
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            const auto event = nlohmann::json::parse(line);
            if (event.at("type") == "test") {
                shards_of[event.at("name").get<std::string>()].insert(index);
            }
        }
    }
    EXPECT_EQ(shards_of.size(), 3u);
    for (const auto& [test, shards] : shards_of) {
        EXPECT_EQ(shards.size(), 1u) << test;
    }
    EXPECT_EQ(tries_of(counts, "fails_every_try"), 2);
    EXPECT_EQ(tries_of(counts, "fails_first_try"), 2);
    EXPECT_EQ(tries_of(counts, "passes"), 1);
}

// ---- GitHub Actions

// A failure whose name, position and message hold every character that a workflow command
// escapes, a test that passes on its second call, and one that passes.
std::atomic<int> calls_of_flaky{0};

quor_harness::TestOutcome fails_with_odd_text() {
    quor_runtime::print_stdout("odd output\n");
    return std::unexpected(std::string("100% of tiles: 3, 4\r\nsecond line"));
}

quor_harness::TestOutcome fails_on_first_call() {
    if (++calls_of_flaky == 1) {
        return std::unexpected(std::string("the | tile map <is> *late*"));
    }
    return {};
}

quor_harness::TestOutcome passes() {
    return {};
}

const quor_harness::TestEntry odd_failure{.name = "odd::100%\r\nsure:yes,no",
                                          .source_path = "dir,with:colon/100%\nfile.cpp",
                                          .start_line = 7,
                                          .function = &fails_with_odd_text};
const quor_harness::TestEntry flaky{.name = "odd::flaky_[one]",
                                    .source_path = "tests/flaky_test.cpp",
                                    .start_line = 12,
                                    .function = &fails_on_first_call};
const quor_harness::TestEntry unplaced_failure{
    .name = "odd::unplaced", .source_path = "", .function = &fails_with_odd_text};
const quor_harness::TestEntry passing{.name = "odd::passes",
                                      .source_path = "tests/flaky_test.cpp",
                                      .start_line = 20,
                                      .function = &passes};
const quor_harness::TestEntry* const odd_tests[] = {&odd_failure, &flaky, &passing,
                                                    &unplaced_failure};

quor_harness_testing::HarnessRun run_odd_tests(
    std::map<std::string, std::string, std::less<>> environment) {
    calls_of_flaky = 0;
    environment.emplace("QUOR_TEST_RETRIES", "1");
    environment.emplace("QUOR_TEST_THREADS", "1");
    return quor_harness_testing::run_in_process(
        odd_tests, {.arguments = {}, .environment = std::move(environment)});
}

class GithubActions : public testing::Test {
protected:
    static void SetUpTestSuite() { quor_harness_testing::consume_backtrace_note(); }
};

TEST_F(GithubActions, WritesAnEscapedWorkflowCommandForEachFailedAndFlakyTest) {
    const auto plain = run_odd_tests({});
    const auto annotated = run_odd_tests({{"GITHUB_ACTIONS", "true"}});
    EXPECT_EQ(annotated.status, 101);
    EXPECT_EQ(annotated.err,
              "::error file=dir%2Cwith%3Acolon/100%25%0Afile.cpp,line=7,"
              "title=odd%3A%3A100%25%0D%0Asure%3Ayes%2Cno::100%25 of tiles: 3, 4%0D\n"
              "::warning file=tests/flaky_test.cpp,line=12,title=odd%3A%3Aflaky_[one]::"
              "the | tile map <is> *late*\n"
              "::error title=odd%3A%3Aunplaced::100%25 of tiles: 3, 4%0D\n");
    // Standard output is the report alone, as without the commands.
    EXPECT_EQ(masked(annotated.out), masked(plain.out));
    EXPECT_EQ(plain.err, "");
    // Only "true" asks for them.
    EXPECT_EQ(run_odd_tests({{"GITHUB_ACTIONS", "1"}}).err, "");
}

TEST_F(GithubActions, AppendsASummaryOfTheRunToTheStepSummary) {
    const TemporaryDirectory directory;
    const auto summary = directory.path() / "summary.md";
    std::ofstream(summary) << "## an earlier step\n\n";
    const auto plain = run_odd_tests({});
    const auto summarised = run_odd_tests({{"GITHUB_STEP_SUMMARY", summary.string()}});
    EXPECT_EQ(summarised.status, 101);
    EXPECT_EQ(masked(summarised.out), masked(plain.out));
    EXPECT_EQ(summarised.err, "");
    const std::string text = quor_harness_testing::mask_times(read_file(summary));
    EXPECT_EQ(text, baseline("retry/step_summary.md", text));
}

TEST_F(GithubActions, TheSummaryShowsAHundredTestsAndCountsTheRest) {
    const auto fails = []() -> quor_harness::TestOutcome {
        // The cut falls inside the two bytes of the é.
        return std::unexpected(std::string(199, 'x') + "\xC3\xA9" + std::string(100, 'y'));
    };
    const auto generated = quor_harness_testing::numbered_registry(101, fails);
    const TemporaryDirectory directory;
    const auto summary = directory.path() / "summary.md";
    const auto result = quor_harness_testing::run_in_process(
        generated.registry(),
        {.arguments = {},
         .environment = {{"GITHUB_STEP_SUMMARY", summary.string()}, {"QUOR_TEST_THREADS", "1"}}});
    EXPECT_EQ(result.status, 101);
    std::istringstream lines(read_file(summary));
    std::vector<std::string> rows;
    std::string last;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("| bench::")) {
            rows.push_back(line);
        }
        if (!line.empty()) {
            last = line;
        }
    }
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.back(),
              "| bench::t00099 | failed | components/quor-harness/tests/generated\\_registry.cpp | "
                  + std::string(199, 'x') + "\xE2\x80\xA6 |");
    EXPECT_EQ(last, "1 more failed or flaky test is in the run's report.");
}

struct UnwritableSummary {
    std::string path;
    bool tests_ran;
    std::string error;
};

TEST_F(GithubActions, ASummaryThatCannotBeWrittenEndsTheRunWithTheIoError) {
    const TemporaryDirectory directory;
    const auto fifo = directory.path() / "summary.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<UnwritableSummary> cases{
        // A FIFO that nothing reads: not waited for.
        {fifo.string(), false,
         "IoError { code: 6, kind: Other, message: \"No such device or address\" }"},
        // Opened before any test runs.
        {"/nonexistent-directory/summary.md", false,
         "IoError { code: 2, kind: NotFound, message: \"No such file or directory\" }"},
        // Written once the report is complete.
        {"/dev/full", true,
         "IoError { code: 28, kind: StorageFull, message: \"No space left on device\" }"},
    };
    const auto plain = run_odd_tests({});
    for (const UnwritableSummary& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = run_odd_tests({{"GITHUB_STEP_SUMMARY", c.path}});
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(masked(result.out), c.tests_ran ? masked(plain.out) : "");
        EXPECT_EQ(result.err, "error: io error when listing tests: " + c.error + "\n");
    }
}

}  // namespace
