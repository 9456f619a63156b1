// The checks that compare floating-point values by ULPs, match values, match an exception's
// message and run a statement that must end its process; tests that have a folder of their own;
// tests that must run alone among tests that run at once. Alone in a program under the
// ready-made `main`: tests/assertions_report_test.cpp runs it.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quor/harness/death.hpp"
#include "quor/harness/matchers.hpp"
#include "quor/harness/registration.hpp"
#include "quor/harness/temp_dir.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/float_eq.hpp"
#include "quor/runtime/print.hpp"

namespace quor_harness_assertions::assertions {

// Exercises the harness's checks, mostly in pairs: one test whose checks hold and a partner whose
// checks fail on purpose, so that both outcomes can be run and their reports read. In the failing
// partners the EXPECT forms let the test go on to its next check, and an ASSERT form, where there
// is one, comes last because it ends the test. The second half is about scheduling: its tests
// share one folder outside the process, go through `run_noted` to leave traces there, and the
// exclusive ones count those traces to prove that they run alone.
QUOR_TEST(floats_within_four_ulps) {
    const float tenth = 0.1F;
    QUOR_ASSERT_FLOAT_EQ(tenth * 3, 0.3F);
    // The sum is 0.30000000000000004, the double next above 0.3: one ULP apart, so `==` would say
    // no where this check says yes.
    QUOR_ASSERT_DOUBLE_EQ(0.1 + 0.2, 0.3);
    QUOR_EXPECT_FLOAT_EQ(std::nextafter(tenth, 1.0F), tenth);
    QUOR_EXPECT_DOUBLE_EQ(-0.0, 0.0);
    QUOR_EXPECT_DOUBLE_EQ(std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::infinity());
    return {};
}

QUOR_TEST(floats_further_apart) {
    const double third = 1.0 / 3;
    // Doubles near 1/3 are about 5.6e-17 apart, so adding 1e-15 moves the value some 18 ULPs, well
    // past four.
    QUOR_EXPECT_DOUBLE_EQ(third, 0.3333333333333333 + 1e-15, "the third of {}", 1);
    // NaN equals nothing, itself included, so no distance in ULPs may let it pass.
    QUOR_EXPECT_DOUBLE_EQ(std::numeric_limits<double>::quiet_NaN(), 1.0);
    // Floats near 0.1 are about 7.5e-9 apart, which puts these two about 13 ULPs from each other.
    QUOR_ASSERT_FLOAT_EQ(0.1F, 0.1000001F);
    return {};
}

namespace matchers = quor_harness::matchers;

// A matcher of a test's own: what it expects, and whether a value matches with why not.
struct IsSquare {
    [[nodiscard]] std::string describe() const { return "is a square number"; }
    // Tries roots upwards until the square passes the value: 9 matches at root 3, while 8 fails
    // because 2 * 2 is below it and 3 * 3 ends the loop. A default Match means success; a failing
    // one carries the reason.
    [[nodiscard]] quor_harness::Match match(int value) const {
        for (int root = 0; root * root <= value; ++root) {
            if (root * root == value) {
                return {};
            }
        }
        return {false, "it lies between two squares"};
    }
};

QUOR_TEST(matchers_hold) {
    const std::vector<int> tiles{1, 4, 9};
    const std::string name = "tile map 3";
    const std::optional<int> count = 3;
    const quor_runtime::Result<int> opened = 4;
    const quor_runtime::Result<int> failed = quor_runtime::fail_with("no tile array");
    // A default-constructed expected<void, int> holds success, which is what `is_ok()` without an
    // argument looks for below.
    const std::expected<void, int> done;
    QUOR_ASSERT_THAT(3, matchers::eq(3));
    // The built-in `<` would convert -1 to unsigned, 4294967295 with 32-bit ints, and be false.
    // The check holds only if the matcher compares the mathematical values.
    QUOR_ASSERT_THAT(-1, matchers::lt(1U));
    QUOR_ASSERT_THAT(name, matchers::ne("tile map"));
    QUOR_ASSERT_THAT(4, matchers::le(4));
    QUOR_ASSERT_THAT(5, matchers::gt(4));
    QUOR_ASSERT_THAT(4, matchers::ge(4));
    QUOR_ASSERT_THAT(0.1 + 0.2, matchers::near(0.3, 1e-9));
    QUOR_ASSERT_THAT(name, matchers::has_substr("map"));
    QUOR_ASSERT_THAT(name.c_str(), matchers::starts_with("tile"));
    QUOR_ASSERT_THAT(std::string_view(name), matchers::ends_with(" 3"));
    QUOR_ASSERT_THAT(name, matchers::matches_regex("tile [a-z]+ [0-9]"));
    QUOR_ASSERT_THAT(tiles, matchers::contains(4));
    QUOR_ASSERT_THAT(tiles, matchers::each(IsSquare{}));
    QUOR_ASSERT_THAT(tiles, matchers::elements_are(1, matchers::gt(3), IsSquare{}));
    // Order is free, but each element needs a matcher of its own: 9 and 4 both satisfy gt(3), and
    // since the plain 9 can take only the 9, gt(3) has to take the 4.
    QUOR_ASSERT_THAT(tiles, matchers::unordered_elements_are(9, matchers::lt(2), matchers::gt(3)));
    QUOR_ASSERT_THAT(std::vector<int>{}, matchers::is_empty());
    QUOR_ASSERT_THAT(tiles, matchers::size_is(matchers::lt(4)));
    QUOR_ASSERT_THAT(4, matchers::all_of(IsSquare{}, matchers::gt(1)));
    QUOR_ASSERT_THAT(5, matchers::any_of(IsSquare{}, 5));
    QUOR_ASSERT_THAT(5, matchers::is_not(IsSquare{}));
    QUOR_ASSERT_THAT(opened, matchers::is_ok(4));
    QUOR_ASSERT_THAT(done, matchers::is_ok());
    QUOR_ASSERT_THAT(failed, matchers::is_error());
    QUOR_ASSERT_THAT(count, matchers::has_value(matchers::ge(3)));
    QUOR_EXPECT_THAT(std::optional<int>(), matchers::is_not(matchers::has_value()), "count {}", 0);
    // The thrown type may derive from the one named: out_of_range is a logic_error.
    QUOR_ASSERT_THROWS_WITH(throw std::out_of_range("tile 9 of 4"), std::logic_error,
                            matchers::has_substr("tile 9"));
    QUOR_EXPECT_THROWS_WITH(throw std::runtime_error("no tile"), std::runtime_error, "no tile");
    return {};
}

QUOR_TEST(matchers_fail) {
    const std::vector<int> tiles{1, 4, 9};
    const std::string name = "tile map 3";
    const quor_runtime::Result<int> failed = quor_runtime::fail_with("no tile array");
    QUOR_EXPECT_THAT(4, matchers::eq(5));
    QUOR_EXPECT_THAT(name, matchers::starts_with("tiles"), "row {}", 2);
    // The pattern has to match the whole text, so finding "tile" at its start is not enough.
    QUOR_EXPECT_THAT(name, matchers::matches_regex("tile"));
    // These values are exact in binary: the difference is 0.25, twice the tolerance, with no
    // rounding involved.
    QUOR_EXPECT_THAT(0.5, matchers::near(0.25, 0.125));
    QUOR_EXPECT_THAT(tiles, matchers::contains(5));
    QUOR_EXPECT_THAT(tiles, matchers::each(matchers::lt(5)));
    QUOR_EXPECT_THAT(tiles, matchers::elements_are(1, 4, 16));
    QUOR_EXPECT_THAT(tiles, matchers::elements_are(1, 4));
    // The list holds a single 1, which cannot serve both expected 1s, and its 4 is left over.
    QUOR_EXPECT_THAT(tiles, matchers::unordered_elements_are(9, 1, 1));
    QUOR_EXPECT_THAT(tiles, matchers::unordered_elements_are(9, 4, 2));
    QUOR_EXPECT_THAT(tiles, matchers::is_empty());
    QUOR_EXPECT_THAT(tiles, matchers::size_is(2));
    QUOR_EXPECT_THAT(8, matchers::all_of(matchers::gt(1), IsSquare{}));
    QUOR_EXPECT_THAT(8, matchers::any_of(IsSquare{}, 5));
    QUOR_EXPECT_THAT(9, matchers::is_not(IsSquare{}));
    QUOR_EXPECT_THAT(failed, matchers::is_ok(4));
    QUOR_EXPECT_THAT(quor_runtime::Result<int>(3), matchers::is_ok(4));
    QUOR_EXPECT_THAT(quor_runtime::Result<int>(3), matchers::is_error());
    QUOR_EXPECT_THAT(std::optional<int>(), matchers::has_value());
    QUOR_EXPECT_THROWS_WITH(throw std::out_of_range("tile 9 of 4"), std::out_of_range,
                            matchers::ends_with("of 5"));
    // The message would fit, but invalid_argument and out_of_range are siblings under logic_error,
    // so the type alone fails the check.
    QUOR_EXPECT_THROWS_WITH(throw std::invalid_argument("tile"), std::out_of_range, "tile");
    // Here nothing is thrown at all, the third way to fail after a wrong message and a wrong type.
    QUOR_ASSERT_THROWS_WITH((void)tiles.size(), std::out_of_range, "tile");
    return {};
}

// Prints before it aborts, so that the death checks have standard error to match as well as a
// signal.
[[noreturn]] void abort_with(std::string_view why) {
    quor_runtime::print_err("tile map is corrupt: {}\n", why);
    std::abort();
}

[[noreturn]] void exit_with(int status) {
    quor_runtime::print_err("shutting down with {}\n", status);
    std::exit(status);
}

QUOR_TEST(deaths_as_expected) {
    // The string is a pattern looked for within the output: it leaves out the leading "tile map is
    // " and the final newline, unlike `matches_regex`, which must cover the whole text.
    QUOR_ASSERT_DEATH(abort_with("tile 9"), "corrupt: tile [0-9]");
    // Exiting with a status other than 0 counts as a death too; no signal is needed.
    QUOR_ASSERT_DEATH(exit_with(2), matchers::has_substr("shutting down"));
    QUOR_ASSERT_EXIT(exit_with(3), quor_harness::exited_with(3), matchers::ends_with("with 3\n"));
    QUOR_ASSERT_EXIT(exit_with(0), quor_harness::exited_with(0), "");
    QUOR_EXPECT_EXIT(abort_with("x"), quor_harness::killed_by(SIGABRT), "corrupt", "row {}", 1);
    // SIGKILL: ThreadSanitizer holds a signal that a handler may catch past the statement's end.
    QUOR_EXPECT_EXIT(std::raise(SIGKILL), quor_harness::killed_by(SIGKILL), matchers::is_empty());
    return {};
}

QUOR_TEST(deaths_not_as_expected) {
    // The statement simply returns, so the process outlives it.
    QUOR_EXPECT_DEATH(quor_runtime::print_err("still here\n"), "");
    // The same call is accepted as an exit with status 0 in `deaths_as_expected`; a death check
    // refuses it.
    QUOR_EXPECT_DEATH(exit_with(0), "");
    QUOR_EXPECT_DEATH(throw std::runtime_error("tile 9"), "");
    // A failing check inside the statement is not a death either, nor is the exception in the line
    // above.
    QUOR_EXPECT_DEATH(QUOR_ASSERT_EQ(4, 5), "", "row {}", 3);
    QUOR_EXPECT_DEATH(abort_with("tile 9"), matchers::has_substr("tile 8"));
    QUOR_EXPECT_EXIT(exit_with(2), quor_harness::exited_with(3), "");
    QUOR_ASSERT_EXIT(abort_with("x"), quor_harness::killed_by(SIGTERM), "corrupt");
    return {};
}

// The statement never ends by itself, so only the one-second limit can stop this test. The sleep
// keeps the endless loop from using a processor meanwhile.
QUOR_TEST_WITH(statement_outlives_the_time_limit, .time_limit = std::chrono::seconds(1)) {
    QUOR_ASSERT_DEATH(
        for (;;) { std::this_thread::sleep_for(std::chrono::seconds(1)); }, "");
    return {};
}

// Each keeps a file in its folder; the failing one keeps its folder, named in its output.
QUOR_TEST(folder_of_a_passing_test) {
    const std::filesystem::path& folder = quor_harness::temp_dir();
    QUOR_ASSERT(std::filesystem::is_directory(folder));
    // Comparing addresses shows that a second call returns the same object and not a new folder.
    QUOR_ASSERT(&quor_harness::temp_dir() == &folder);
    { std::ofstream(folder / "tiles.txt") << "1 4 9\n"; }
    // When a test runner provides TEST_TMPDIR, the folder must lie directly in it; otherwise its
    // parent is left unchecked.
    if (const char* runner_folder = std::getenv("TEST_TMPDIR")) {
        QUOR_ASSERT_EQ(folder.parent_path(), std::filesystem::path(runner_folder));
    }
    QUOR_ASSERT_THAT(folder.filename().string(),
                     matchers::matches_regex("quor-assertions__folder_of_a_passing_test-.{6}"));
    return {};
}

QUOR_TEST(folder_of_a_failing_test) {
    { std::ofstream(quor_harness::temp_dir() / "tiles.txt") << "1 4 9\n"; }
    // Fails on purpose: the file holds the six bytes of "1 4 9\n". The braces above close the
    // stream first, so the bytes are written out before the size is read.
    QUOR_ASSERT(std::filesystem::file_size(quor_harness::temp_dir() / "tiles.txt") == 0);
    return {};
}

}  // namespace quor_harness_assertions::assertions

// Tests that note when they start and end, in the folder that QUOR_FIXTURE_OVERLAP_DIR names:
// a line in its file `log` (appended in one write, whole among the lines of tests run at once,
// in their processes or threads) and a file of their own while they run. One that runs alone
// also finds, while it runs, no other test's file. With QUOR_FIXTURE_FLAKY set, t7_alone fails
// its first try.
namespace quor_harness_assertions::overlap {
namespace {

std::filesystem::path overlap_folder() {
    // Without the variable the test is skipped here, before a null pointer could reach the path's
    // constructor.
    const char* folder = std::getenv("QUOR_FIXTURE_OVERLAP_DIR");
    if (folder == nullptr) {
        QUOR_SKIP("QUOR_FIXTURE_OVERLAP_DIR names no folder");
    }
    return folder;
}

void note(const std::filesystem::path& folder, const std::string& line) {
    // O_APPEND makes each write land at the file's current end, even with several processes
    // writing, so lines do not overwrite one another.
    const int log =
        ::open((folder / "log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    QUOR_ASSERT(log >= 0);
    // The result is kept and checked only after the close, so a failing check does not leave the
    // descriptor open.
    const auto written = ::write(log, line.data(), line.size());
    ::close(log);
    QUOR_ASSERT_EQ(written, static_cast<ssize_t>(line.size()));
}

// The names of the tests running now, as their files in the folder say.
std::size_t tests_running(const std::filesystem::path& folder) {
    std::size_t running = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        const std::string file_name = file.path().filename().string();
        // Counts by suffix, which passes over the other files in the folder, `log` and `t7_tried`.
        // A new test's name must end in one of these two suffixes to be seen.
        running += file_name.ends_with("_alone") || file_name.ends_with("_parallel") ? 1 : 0;
    }
    return running;
}

// The test's file appears after its start line and goes before its end line, so it exists only
// within the span that the log shows. `name` must be the test's own, since two tests sharing one
// would share the file.
void run_noted(std::string_view name, bool alone) {
    const auto folder = overlap_folder();
    const auto mine = folder / name;
    note(folder, "start " + std::string(name) + "\n");
    { (void)std::ofstream(mine); }
    // Four looks, 10 ms apart, keep the test running for about 40 ms, long enough for tests run at
    // once to overlap and for an intruder to be noticed.
    for (int look = 0; look < 4; ++look) {
        if (alone) {
            // The expected count is 1, not 0, because the test's own file is among those counted.
            QUOR_ASSERT_EQ(tests_running(folder), 1U, "look {}", look);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::filesystem::remove(mine);
    note(folder, "end " + std::string(name) + "\n");
}

}  // namespace

QUOR_TEST(t1_parallel) {
    run_noted("t1_parallel", false);
    return {};
}
QUOR_TEST(t2_parallel) {
    run_noted("t2_parallel", false);
    return {};
}
QUOR_TEST(t3_parallel) {
    run_noted("t3_parallel", false);
    return {};
}
QUOR_TEST_WITH(t4_alone, .exclusive = true) {
    run_noted("t4_alone", true);
    return {};
}
QUOR_TEST(t5_parallel) {
    run_noted("t5_parallel", false);
    return {};
}
QUOR_TEST(t6_parallel) {
    run_noted("t6_parallel", false);
    return {};
}
QUOR_TEST_WITH(t7_alone, .exclusive = true) {
    run_noted("t7_alone", true);
    // Kept on disk so that a second try finds it whether it runs in a new process or on a new
    // thread. Nothing here removes it, so another run over the same folder passes at its first
    // try.
    const auto tried = overlap_folder() / "t7_tried";
    // Only whether the variable is set matters, not its value. The file is made before failing, or
    // every try would count as the first.
    if (std::getenv("QUOR_FIXTURE_FLAKY") != nullptr && !std::filesystem::exists(tried)) {
        { (void)std::ofstream(tried); }
        return std::unexpected("the first try fails");
    }
    return {};
}
QUOR_TEST(t8_parallel) {
    run_noted("t8_parallel", false);
    return {};
}
QUOR_TEST(t9_parallel) {
    run_noted("t9_parallel", false);
    return {};
}

}  // namespace quor_harness_assertions::overlap
