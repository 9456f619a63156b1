// Rows of the terse report, and errors while writing the report or the log file.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quor/harness/run_harness.hpp"
#include "quor/harness/testing/fixtures.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"

namespace {

using quor_harness::TestOutcome;
using quor_harness_testing::GeneratedRegistry;
using quor_harness_testing::GeneratedTest;
using quor_harness_testing::masked;

using quor_harness_testing::passing;

// Fails with a text that the terse report leaves out: the whole output is compared below, and the
// text is not in it.
TestOutcome failing() {
    return std::unexpected(std::string("this text is never shown"));
}

// 200 tests of which many::t099 and many::t187 fail.
GeneratedRegistry two_hundred_tests() {
    std::vector<GeneratedTest> tests;
    // The numbers are padded to three digits, so the byte-wise order of the names is also the
    // numeric order, t000 to t199.
    for (int i = 0; i < 200; ++i) {
        tests.push_back(
            {fmt::format("many::t{:03}", i), i == 99 || i == 187 ? &failing : &passing});
    }
    return GeneratedRegistry(std::move(tests));
}

// The rows traced: t000 to t086 fill 87 characters and close at 87/200; t087 to t098 are 12 more,
// and the row is closed early at 99/200 because t099 fails. The count of characters then starts
// anew: t100 to t186 are 87 again and close at 187/200, so the failure of t187 follows with no
// second count. The last 12 dots are t188 to t199, and that row ends without a count.
TEST(TerseRows, CloseAfterEightySevenCharactersAndBeforeAFailureLine) {
    const GeneratedRegistry generated = two_hundred_tests();
    // One thread, so that tests finish in the order of their names and the dots fall in fixed
    // rows.
    const auto result = quor_harness_testing::run_in_process(
        generated.registry(), {.arguments = {"-q", "--test-threads", "1"}});
    const std::string dots = std::string(87, '.');
    EXPECT_EQ(masked(result.out),
              "\nrunning 200 tests\n" + dots + " 87/200\n" + std::string(12, '.') +
                  " 99/200\nmany::t099 --- FAILED\n" + dots +
                  " 187/200\nmany::t187 --- FAILED\n" + std::string(12, '.') +
                  "\nfailures:\n\nfailures:\n    many::t099\n    many::t187\n"
                  "\ntest result: FAILED. 198 passed; 2 failed; 0 ignored; 0 measured; "
                  "0 filtered out; finished in X.XXs\n\n");
    EXPECT_EQ(result.status, 101);
}

// Accepts `successes` writes, then fails every write with `error`.
class FailingSink final : public quor_harness::OutputSink {
public:
    FailingSink(int successes, int error) : successes_(successes), error_(error) {}
    // A write is taken whole or refused whole, so `text_` holds exactly the accepted output, and
    // `refused_` tells how often the harness tried again after the first error.
    quor_harness::WriteResult write(std::string_view text) override {
        if (successes_ > 0) {
            --successes_;
            text_.append(text);
            return {};
        }
        ++refused_;
        return std::unexpected(quor_harness::IoError{error_});
    }
    bool is_terminal() const override { return false; }
    [[nodiscard]] int refused() const { return refused_; }
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    int successes_;
    int error_;
    int refused_ = 0;
    std::string text_;
};

// Static, so the registry is built at the first call and outlives the runs that refer to it.
const GeneratedRegistry& three_passing_tests() {
    static const GeneratedRegistry generated(
        {{"io::a", &passing}, {"io::b", &passing}, {"io::c", &passing}});
    return generated;
}

// Gives a test a log path of its own and a run over the three passing tests. The process id in the
// path keeps test processes running at once from sharing a log. Removing the log is no error when
// the run did not create it.
class WriteError : public testing::Test {
protected:
    void SetUp() override {
        log_ = std::filesystem::temp_directory_path()
               / ("quor-harness-io-" + std::to_string(::getpid()) + ".log");
    }
    void TearDown() override { std::filesystem::remove(log_); }

    // Puts the program's name in front, since the harness takes a whole command line. The
    // environment sets one thread, which makes the order of the writes fixed; a case may still
    // pass `--test-threads` itself.
    int run(std::vector<std::string> arguments, FailingSink& out,
            quor_harness::OutputSink& err) const {
        arguments.insert(arguments.begin(), "fixture");
        return quor_harness::run_harness(
            three_passing_tests().registry(), arguments,
            quor_harness::Environment::of({{"QUOR_TEST_THREADS", "1"}}), out, err);
    }

    // A log that does not exist reads as empty, so a test that must tell the two apart checks the
    // path itself.
    [[nodiscard]] std::string log_contents() const {
        std::ifstream stream(log_);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    std::filesystem::path log_;
};

// The wording is the same for a run, a listing and the help text, although it speaks of listing.
constexpr std::string_view broken_pipe =
    "error: io error when listing tests: "
    "IoError { code: 32, kind: BrokenPipe, message: \"Broken pipe\" }\n";

// `successful_writes` is the number of writes accepted before the pipe breaks, which places the
// error within the run.
struct WriteErrorCase {
    std::vector<std::string> arguments;
    int successful_writes;
};

void PrintTo(const WriteErrorCase& c, std::ostream* os) {
    *os << quor_harness_testing::shown(c.arguments);
}

class WriteErrorAt : public WriteError, public testing::WithParamInterface<WriteErrorCase> {};

TEST_P(WriteErrorAt, EndsTheRunWithTheIoError) {
    FailingSink out(GetParam().successful_writes, EPIPE);
    quor_harness::StringSink err;
    EXPECT_EQ(run(GetParam().arguments, out, err), 101);
    EXPECT_EQ(err.text(), broken_pipe);
    // Nothing more is written once a write has failed.
    EXPECT_EQ(out.refused(), 1);
}

// With 0 the very first write fails. A plain run on one thread writes the start line, then a name
// and a result for each test. So 3 accepted writes break at the name of io::b, and 7 (1 + 3 * 2)
// break at the first write after the last result.
INSTANTIATE_TEST_SUITE_P(WriteError, WriteErrorAt,
                         testing::Values(WriteErrorCase{{"--help"}, 0},
                                         WriteErrorCase{{"--list"}, 0}, WriteErrorCase{{}, 0},
                                         WriteErrorCase{{}, 3},
                                         WriteErrorCase{{"--test-threads", "2"}, 2},
                                         WriteErrorCase{{"-q"}, 3}, WriteErrorCase{{}, 7}));

TEST_F(WriteError, StopsStartingTestsAndKeepsTheLogOfThoseFinished) {
    // One thread: the start line, "test io::a ... ", "ok\n", then "test io::b ... " fails.
    FailingSink out(4, EPIPE);
    quor_harness::StringSink err;
    EXPECT_EQ(run({"--logfile", log_.string()}, out, err), 101);
    // The deprecation warning takes the first of the four accepted writes, so the fourth is the
    // result of io::a.
    EXPECT_EQ(out.text(),
              "warning: `--logfile` is deprecated\nrunning 3 tests\ntest io::a ... ok\n");
    // io::b has no line: the log is written as tests finish, and the run ended at the name of
    // io::b.
    EXPECT_EQ(log_contents(), "ok io::a\n");
    EXPECT_EQ(err.text(), broken_pipe);
}

TEST_F(WriteError, OfTheLogFileWarningComesBeforeTheLogIsCreated) {
    // The sink refuses its first write, which is the warning. If the log were opened before the
    // warning, the file would exist at the end.
    FailingSink out(0, EBADF);
    quor_harness::StringSink err;
    EXPECT_EQ(run({"--logfile", log_.string()}, out, err), 101);
    EXPECT_EQ(err.text(),
              "error: io error when listing tests: "
              "IoError { code: 9, kind: BadFileDescriptor, message: \"Bad file descriptor\" }\n");
    EXPECT_FALSE(std::filesystem::exists(log_));
}

// Holds every write back, and fails when it is to write them out at last.
class HoldingSink final : public quor_harness::OutputSink {
public:
    quor_harness::WriteResult write(std::string_view) override { return {}; }
    // The first point at which this sink reports an error, so a harness that looked at the results
    // of `write` alone would end with success.
    quor_harness::WriteResult flush() override {
        ++flushes_;
        return std::unexpected(quor_harness::IoError{EPIPE});
    }
    bool is_terminal() const override { return false; }
    [[nodiscard]] int flushes() const { return flushes_; }

private:
    int flushes_ = 0;
};

TEST_F(WriteError, OfWhatTheSinkHeldBackEndsTheRunWithTheIoError) {
    // A run, a listing and the help text end along different ways, and on each the sink must be
    // flushed and the result looked at.
    for (const std::string_view option : {"--test-threads=1", "--list", "--help"}) {
        HoldingSink out;
        quor_harness::StringSink err;
        // The harness is called directly, as `run` takes a `FailingSink`.
        const std::vector<std::string> command_line{"fixture", std::string(option)};
        EXPECT_EQ(quor_harness::run_harness(three_passing_tests().registry(), command_line,
                                            quor_harness::Environment::of({}), out, err),
                  101)
            << option;
        EXPECT_EQ(err.text(), broken_pipe);
        // A flush that failed is not tried again.
        EXPECT_EQ(out.flushes(), 1);
    }
}

TEST_F(WriteError, OnBothStreamsStillEndsWithTheFailureStatus) {
    FailingSink out(0, EPIPE);
    FailingSink err(0, EPIPE);
    EXPECT_EQ(run({}, out, err), 101);
    // The error message itself is refused here. It is tried once, and the status alone tells of
    // the failure.
    EXPECT_EQ(err.refused(), 1);
}

}  // namespace
