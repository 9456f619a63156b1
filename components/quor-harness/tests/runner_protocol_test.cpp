// The variables by which a test runner drives the harness, through the fixture as a process:
// sharding, the shard status file and the premature-exit file. (The XML output file is tested
// with the junit report.)
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/fixtures.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"
#include "quor/harness/testing/text_pattern.hpp"

namespace {

namespace fs = std::filesystem;
using quor_harness_testing::ProcessResult;
using Variables = std::map<std::string, std::string>;

using quor_harness_testing::run_fixture;

// Drives the harness through the environment variables a test runner sets and checks what comes
// back: the report, the error text, the exit status and the marker files. The small text helpers
// turn a list or a report into vectors of names. The sharding tests take the selection from an
// unsharded list, work out from it what each shard should run, and compare that with the report of
// a real run. The file tests each get a temporary directory. All but one of them start the
// fixture; the other runs in this process, so that the running test itself can look for the file.
std::vector<std::string> lines_of(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The names of a list ("{name}: test" lines), in its order.
std::vector<std::string> listed(const std::string& out) {
    std::vector<std::string> names;
    for (const std::string& line : lines_of(out)) {
        // The blank line and the closing count of a list do not end this way and are dropped.
        if (line.ends_with(": test")) {
            // Cuts the six characters of the suffix: "fixture::passes: test" has 21 and leaves the
            // 15 of "fixture::passes".
            names.push_back(line.substr(0, line.size() - std::string_view(": test").size()));
        }
    }
    return names;
}

// The names of the tests a pretty report reports, in its order.
std::vector<std::string> reported(const std::string& out) {
    std::vector<std::string> names;
    for (const std::string& line : lines_of(out)) {
        // The optional group lets a note stand between name and dots, so "test a - note ... ok"
        // still gives "a". The summary "test result: ok. ..." does not match, because " ... " must
        // follow the name or its note.
        if (const auto match =
                quor_harness_testing::first_match(line, R"(^test (\S+)( - [^.]*)? \.\.\. .*$)")) {
            names.push_back((*match)[1]);
        }
    }
    return names;
}

// The summary's "N filtered out", or -1 when there is none.
long filtered_out(const std::string& out) {
    const auto match = quor_harness_testing::first_match(out, R"(; ([0-9]+) filtered out;)");
    // The pattern takes digits only, so -1 cannot be a real count and a report without a summary
    // fails the comparison.
    return match ? std::stol((*match)[1]) : -1;
}

// Sets both variables, since the harness refuses one without the other. The index counts from 0
// and must stay below the total.
Variables shard(std::size_t index, std::size_t total) {
    return {{"TEST_SHARD_INDEX", std::to_string(index)},
            {"TEST_TOTAL_SHARDS", std::to_string(total)}};
}

// One thread makes the report follow the order of the run, which the tests below compare element
// by element. The skip filter must be the same as in the list that the expected names come from.
const std::vector<std::string> without_slow = {"--test-threads", "1", "--skip", "slow"};

class Sharding : public testing::TestWithParam<std::size_t> {};

// The check on each shard fixes which tests it runs and in what order; the check after the loop
// shows that the shards together leave nothing out and repeat nothing.
TEST_P(Sharding, CoversEverySelectedTestExactlyOnceInRegistryOrder) {
    const std::size_t total = GetParam();
    const std::vector<std::string> selected = listed(run_fixture({"--list", "--skip", "slow"}).out);
    // With an empty selection every expected list would be empty too, and the comparisons would
    // prove nothing.
    ASSERT_FALSE(selected.empty());
    const long registry_size = static_cast<long>(quor_harness_fixture::fixture_registry().size());

    std::vector<std::string> every_shard;
    for (std::size_t index = 0; index < total; ++index) {
        const ProcessResult result = run_fixture(without_slow, shard(index, total));
        std::vector<std::string> expected;
        // Shards deal out the selection in turn: of 7 tests in 3 shards, shard 0 takes positions
        // 0, 3 and 6, shard 1 takes 1 and 4, and shard 2 takes 2 and 5. An index past the end of
        // the selection expects no tests.
        for (std::size_t position = index; position < selected.size(); position += total) {
            expected.push_back(selected[position]);
        }
        const std::vector<std::string> ran = reported(result.out);
        EXPECT_EQ(ran, expected) << "shard " << index << " of " << total << "\n" << result.out;
        // The summary counts the tests of other shards as filtered out along with the skipped
        // ones. With 10 registered, 7 selected and 2 in this shard, it says 8.
        EXPECT_EQ(filtered_out(result.out), registry_size - static_cast<long>(expected.size()))
            << result.out;
        EXPECT_EQ(result.err, "");
        every_shard.insert(every_shard.end(), ran.begin(), ran.end());
    }
    // The shards were appended one after another, for example as positions 0, 3, 6, 1, 4, 2, 5, so
    // both sides are sorted before they are compared. A test that ran twice or not at all still
    // makes the vectors differ.
    std::ranges::sort(every_shard);
    std::vector<std::string> sorted_selection = selected;
    std::ranges::sort(sorted_selection);
    EXPECT_EQ(every_shard, sorted_selection);
}

// A total of 1 is the edge case in which shard 0 runs the whole selection.
INSTANTIATE_TEST_SUITE_P(RunnerProtocol, Sharding, testing::Values(1, 2, 3, 5));

// The shard's members are fixed by registry position and the seed only reorders them. If the
// positions were taken after the shuffle, shard 1 of 3 would hold whichever tests the seed had put
// there, and separate shards would cover the selection only when all used the same seed.
TEST(RunnerProtocol, ShardingTakesPositionsBeforeTheShuffle) {
    const auto sorted = [](std::vector<std::string> names) {
        std::ranges::sort(names);
        return names;
    };
    const auto plain = run_fixture(without_slow, shard(1, 3));
    std::vector<std::string> arguments = {"-Z", "unstable-options", "--shuffle-seed", "7"};
    arguments.insert(arguments.end(), without_slow.begin(), without_slow.end());
    Variables environment{{"QUOR_BOOTSTRAP", "1"}};
    environment.merge(shard(1, 3));
    const auto shuffled = run_fixture(arguments, environment);
    // Shows that the second run was really shuffled; otherwise the comparison below would merely
    // set two plain runs side by side.
    ASSERT_NE(shuffled.out.find("(shuffle seed: 7)"), std::string::npos) << shuffled.out;
    // Keeps two empty reports from passing as equal.
    EXPECT_FALSE(reported(plain.out).empty());
    EXPECT_EQ(sorted(reported(shuffled.out)), sorted(reported(plain.out)));
}

// The shard variables do not shorten a list, but they are still checked: malformed ones make a
// list fail too, as the next test shows.
TEST(RunnerProtocol, AListIsNotSharded) {
    const auto plain = run_fixture({"--list"});
    const auto sharded = run_fixture({"--list"}, shard(1, 3));
    EXPECT_EQ(sharded.out, plain.out);
    EXPECT_EQ(sharded.status, 0);
}

// One bad setting of the shard variables, with the message expected between "error: " and the line
// end.
struct MalformedShard {
    Variables environment;
    std::string error;
};

// GoogleTest calls this to show the parameter. The brackets make an empty value or a leading space
// visible, as in "TEST_SHARD_INDEX=[ 1]".
void PrintTo(const MalformedShard& c, std::ostream* os) {
    for (const auto& [name, value] : c.environment) {
        *os << name << "=[" << value << "] ";
    }
}

class MalformedShardVariables : public testing::TestWithParam<MalformedShard> {};

TEST_P(MalformedShardVariables, AreRefusedBeforeAnyTestRuns) {
    // A run and a list must both be refused, with the same text. The empty standard output shows
    // that the refusal comes before the start line or any name is printed.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--exact", "fixture::passes"},
          std::vector<std::string>{"--list"}}) {
        const auto result = run_fixture(arguments, GetParam().environment);
        EXPECT_EQ(result.err, "error: " + GetParam().error + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 101);
    }
}

// An index of 3 in 3 shards is the lowest one out of range, since 2 is the last shard. A sign or a
// space counts as an invalid digit, and an empty value counts as set. The 20-digit index is above
// 18446744073709551615, the largest unsigned 64-bit number. The last two cases set only one
// variable of the pair.
INSTANTIATE_TEST_SUITE_P(
    RunnerProtocol, MalformedShardVariables,
    testing::Values(
        MalformedShard{
            {{"TEST_TOTAL_SHARDS", "two"}, {"TEST_SHARD_INDEX", "0"}},
            R"(TEST_TOTAL_SHARDS is "two", but it should be a number (error: invalid digit found in string))"},
        MalformedShard{
            {{"TEST_TOTAL_SHARDS", ""}, {"TEST_SHARD_INDEX", "0"}},
            R"(TEST_TOTAL_SHARDS is "", but it should be a number (error: cannot parse integer from empty string))"},
        MalformedShard{{{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
                       R"(TEST_TOTAL_SHARDS is "0", but it should be at least 1)"},
        MalformedShard{
            {{"TEST_TOTAL_SHARDS", "-3"}, {"TEST_SHARD_INDEX", "0"}},
            R"(TEST_TOTAL_SHARDS is "-3", but it should be a number (error: invalid digit found in string))"},
        MalformedShard{{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "3"}},
                       R"(TEST_SHARD_INDEX is "3", but it should be below TEST_TOTAL_SHARDS (3))"},
        MalformedShard{
            {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", " 1"}},
            R"(TEST_SHARD_INDEX is " 1", but it should be a number (error: invalid digit found in string))"},
        MalformedShard{
            {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "-1"}},
            R"(TEST_SHARD_INDEX is "-1", but it should be a number (error: invalid digit found in string))"},
        MalformedShard{
            {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "99999999999999999999"}},
            R"(TEST_SHARD_INDEX is "99999999999999999999", but it should be a number (error: number too large to fit in target type))"},
        MalformedShard{{{"TEST_TOTAL_SHARDS", "2"}},
                       R"(TEST_TOTAL_SHARDS is "2", but TEST_SHARD_INDEX is not set)"},
        MalformedShard{{{"TEST_SHARD_INDEX", "0"}},
                       R"(TEST_SHARD_INDEX is "0", but TEST_TOTAL_SHARDS is not set)"}));

// A directory of its own for each test, removed with it.
class RunnerFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quor-harness-runner-XXXXXX").string();
        // mkdtemp creates the directory and writes its name over the X's in place. It therefore
        // needs a writable buffer, and directory_ can only be set afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { fs::remove_all(directory_); }

    fs::path directory_;
};

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, just as an
// empty file does.
std::string contents(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST_F(RunnerFiles, TheShardStatusFileIsCreatedOrTouched) {
    const fs::path status = directory_ / "shard-status";
    const auto created =
        run_fixture({"--exact", "fixture::passes"}, {{"TEST_SHARD_STATUS_FILE", status.string()}});
    EXPECT_EQ(created.status, 0);
    EXPECT_TRUE(fs::exists(status));

    // An existing file keeps its contents and gets a new modification time, with or without
    // sharding, and for a list too.
    std::ofstream(status) << "kept";
    // Gives four runs: with and without sharding, each as a test run and as a list. Shard 0 of 2
    // still runs fixture::passes, because a single selected test stands at position 0.
    for (const Variables& sharding : {Variables{}, shard(0, 2)}) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--exact", "fixture::passes"},
              std::vector<std::string>{"--list"}}) {
            // Puts the time back by a day, so that a touch shows even where the file system keeps
            // coarse times. Against a time set just now, the new one might compare equal.
            const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
            fs::last_write_time(status, long_ago);
            Variables environment = sharding;
            environment["TEST_SHARD_STATUS_FILE"] = status.string();
            EXPECT_EQ(run_fixture(arguments, environment).status, 0);
            EXPECT_GT(fs::last_write_time(status), long_ago);
            EXPECT_EQ(contents(status), "kept");
        }
    }
}

// Registered test functions take no arguments, so the path reaches the function below through this
// variable. It must be set before the run starts.
std::string premature_exit_path;

// Passes when the premature-exit file exists while it runs.
quor_harness::TestOutcome sees_the_premature_exit_file() {
    if (fs::exists(premature_exit_path)) {
        return {};
    }
    return std::unexpected(std::string("the premature-exit file is missing"));
}

// Only code that runs as a test can see the file while tests run, so the check is itself a
// registered test. Status 0 means that it found the file, and the last line shows that the file is
// gone once the run has returned.
TEST_F(RunnerFiles, ThePrematureExitFileExistsWhileTestsRun) {
    premature_exit_path = (directory_ / "premature-exit").string();
    const quor_harness_testing::GeneratedRegistry generated(
        {{"runner::sees_the_premature_exit_file", &sees_the_premature_exit_file}});
    const auto result = quor_harness_testing::run_in_process(
        generated.registry(),
        {.arguments = {}, .environment = {{"TEST_PREMATURE_EXIT_FILE", premature_exit_path}}});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(fs::exists(premature_exit_path));
}

TEST_F(RunnerFiles, ThePrematureExitFileIsRemovedByEveryNormalEnd) {
    const fs::path premature_exit = directory_ / "premature-exit";
    // Each entry is one way for the harness to end, with the status it must give: success, failed
    // tests, a list and two refusals. The file has to be gone whatever the status is.
    const struct {
        std::vector<std::string> arguments;
        Variables environment;
        int status;
    } ends[] = {
        {{"--exact", "fixture::passes"}, {}, 0},
        {{"--exact", "fixture::error_value_fails", "fixture::assertion_fails"}, {}, 101},
        {{"--list"}, {}, 0},
        // Refused after the harness started: a malformed time limit, a fatal thread count.
        {{"-Z", "unstable-options", "--report-time"},
         {{"QUOR_BOOTSTRAP", "1"}, {"QUOR_TEST_TIME_UNIT", "1"}},
         101},
        {{"--exact", "fixture::passes"}, {{"QUOR_TEST_THREADS", "many"}}, 101},
    };
    for (const auto& end : ends) {
        Variables environment = end.environment;
        environment["TEST_PREMATURE_EXIT_FILE"] = premature_exit.string();
        const auto result = run_fixture(end.arguments, environment);
        EXPECT_EQ(result.status, end.status) << quor_harness_testing::shown(end.arguments);
        EXPECT_FALSE(fs::exists(premature_exit)) << quor_harness_testing::shown(end.arguments);
    }
}

TEST_F(RunnerFiles, AMarkerFileThatCannotBeCreatedIsAnIoError) {
    // The directory "missing" is never created, so the file cannot be created either, and the
    // system reports error 2, no such file. The message speaks of listing tests although a run was
    // asked for; that wording is part of the compared text.
    for (const auto& [variable, name] : {std::pair{"TEST_SHARD_STATUS_FILE", "status"},
                                         std::pair{"TEST_PREMATURE_EXIT_FILE", "premature-exit"}}) {
        const auto result = run_fixture({"--exact", "fixture::passes"},
                                        {{variable, (directory_ / "missing" / name).string()}});
        EXPECT_EQ(result.err,
                  "error: io error when listing tests: IoError { code: 2, kind: NotFound, "
                  "message: \"No such file or directory\" }\n")
            << variable;
        // Nothing was printed, so the harness gave up before the start line and before the
        // selected test.
        EXPECT_EQ(result.out, "") << variable;
        EXPECT_EQ(result.status, 101) << variable;
    }
}

}  // namespace
