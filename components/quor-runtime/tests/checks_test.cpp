// The checks of a test: the message of each form, fatal and recorded; what the test's context
// keeps of them; skips; context scopes and when they are formatted.

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quor/runtime/assert.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/context.hpp"
#include "quor/runtime/float_eq.hpp"
#include "quor/runtime/test_context.hpp"
#include "quor/runtime/testing/abort_capture.hpp"
#include "quor/runtime/thread.hpp"

namespace quor_runtime {
namespace {

using quor_runtime_testing::abort_message_of;
using quor_runtime_testing::run_expecting_abort;

// What a piece of a test left when it ran as a test does: its failed checks and request to be
// skipped, and what it printed.
struct RanAsTest {
    std::vector<std::string> failed_checks;
    // What the context kept, which is the first reason asked for. It differs from `skipped` when
    // the body caught an earlier skip.
    std::optional<std::string> skip_reason;
    std::string output;
    std::optional<std::string> skipped;  // the reason of the TestSkip that ended it
};

// Gives the body a TestContext on the calling thread, so that failed QUOR_EXPECT checks are
// recorded instead of aborting. A skip is caught and noted; a TestAbort is not caught and passes
// on to the caller.
RanAsTest run_as_test(const std::function<void()>& body) {
    const auto sink = std::make_shared<CaptureBuffer>();
    const ScopedCapture capture(sink);
    const TestContext context("tests::piece");
    RanAsTest ran;
    try {
        body();
    } catch (const TestSkip& skip) {
        ran.skipped = skip.reason();
    }
    // Taken while the context still lives, as it ends with this function.
    ran.failed_checks = context.failed_checks();
    ran.skip_reason = context.skip_reason();
    ran.output = sink->contents();
    return ran;
}

// FailingCheck derives from this fixture and so inherits its suite setup. A test that compares the
// beginning or end of a report belongs here.
class Checks : public testing::Test {
protected:
    // Every report then has the same form, whichever test runs first.
    static void SetUpTestSuite() { mark_backtrace_note_given(); }
};

// One form of a check, made to fail once as the fatal QUOR_ASSERT and once as the recorded
// QUOR_EXPECT. Both must give the same message.
struct CheckCase {
    std::string name;
    std::function<void()> fatal;
    std::function<void()> recorded;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CheckCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// A condition check quotes its source text, so this name is part of the expected messages; a
// comparison prints the value 4 instead.
const int tiles = 4;
const char* const tile_name = "tile";
// A null of type `const char*`, which is compared as text and not as an address.
const char* const no_name = nullptr;
const double nan = std::numeric_limits<double>::quiet_NaN();

// Each row holds a failing check in both forms and their common message. Integers compare by
// value: plain C++ converts -1 to unsigned, which makes `-1 == UINT_MAX` and `1u < -1` true, yet
// both checks fail here. In the near row |1.5 - 1.25| is 0.25, over the tolerance of 0.125; these
// numbers are exact in binary, so they print without rounding. The ULP rows exceed the limit of 4:
// the floats are about 7 steps apart, the doubles about 17. NaN fails the near and ULP checks even
// against itself.
std::vector<CheckCase> failing_checks() {
    return {
        {"condition", [] { QUOR_ASSERT(tiles == 5); }, [] { QUOR_EXPECT(tiles == 5); },
         "assertion failed: tiles == 5"},
        {"condition_with_message", [] { QUOR_ASSERT(tiles == 5, "tile {}", 3); },
         [] { QUOR_EXPECT(tiles == 5, "tile {}", 3); }, "assertion failed: tiles == 5: tile 3"},
        {"equal", [] { QUOR_ASSERT_EQ(tiles, 5); }, [] { QUOR_EXPECT_EQ(tiles, 5); },
         "assertion `left == right` failed\n  left: 4\n right: 5"},
        {"equal_with_message", [] { QUOR_ASSERT_EQ(tiles, 5, "tile {} of {}", 3, 4); },
         [] { QUOR_EXPECT_EQ(tiles, 5, "tile {} of {}", 3, 4); },
         "assertion `left == right` failed: tile 3 of 4\n  left: 4\n right: 5"},
        {"equal_by_value_whatever_the_signedness", [] { QUOR_ASSERT_EQ(-1, UINT_MAX); },
         [] { QUOR_EXPECT_EQ(-1, UINT_MAX); },
         "assertion `left == right` failed\n  left: -1\n right: 4294967295"},
        {"not_equal", [] { QUOR_ASSERT_NE(tiles, 4); }, [] { QUOR_EXPECT_NE(tiles, 4); },
         "assertion `left != right` failed\n  left: 4\n right: 4"},
        {"less", [] { QUOR_ASSERT_LT(1u, -1); }, [] { QUOR_EXPECT_LT(1u, -1); },
         "assertion `left < right` failed\n  left: 1\n right: -1"},
        {"less_or_equal", [] { QUOR_ASSERT_LE(tiles, 3); }, [] { QUOR_EXPECT_LE(tiles, 3); },
         "assertion `left <= right` failed\n  left: 4\n right: 3"},
        {"greater", [] { QUOR_ASSERT_GT(std::string("a"), std::string("b")); },
         [] { QUOR_EXPECT_GT(std::string("a"), std::string("b")); },
         "assertion `left > right` failed\n  left: \"a\"\n right: \"b\""},
        {"c_strings_by_their_text", [] { QUOR_ASSERT_EQ(tile_name, "tiles"); },
         [] { QUOR_EXPECT_EQ(tile_name, "tiles"); },
         "assertion `left == right` failed\n  left: \"tile\"\n right: \"tiles\""},
        {"null_c_string", [] { QUOR_ASSERT_EQ(no_name, "tile"); },
         [] { QUOR_EXPECT_EQ(no_name, "tile"); },
         "assertion `left == right` failed\n  left: null\n right: \"tile\""},
        {"null_c_strings_alike", [] { QUOR_ASSERT_NE(no_name, nullptr); },
         [] { QUOR_EXPECT_NE(no_name, nullptr); },
         "assertion `left != right` failed\n  left: null\n right: null"},
        {"null_before_every_text", [] { QUOR_ASSERT_LT("", no_name); },
         [] { QUOR_EXPECT_LT("", no_name); },
         "assertion `left < right` failed\n  left: \"\"\n right: null"},
        {"space_and_empty_text", [] { QUOR_ASSERT_EQ(std::string(" "), std::string()); },
         [] { QUOR_EXPECT_EQ(std::string(" "), std::string()); },
         "assertion `left == right` failed\n  left: \" \"\n right: \"\""},
        {"text_with_a_line_end", [] { QUOR_ASSERT_EQ(std::string_view("a\nb"), "a b"); },
         [] { QUOR_EXPECT_EQ(std::string_view("a\nb"), "a b"); },
         "assertion `left == right` failed\n  left: \"a\\nb\"\n right: \"a b\""},
        {"characters", [] { QUOR_ASSERT_EQ('a', '\t'); }, [] { QUOR_EXPECT_EQ('a', '\t'); },
         "assertion `left == right` failed\n  left: 'a'\n right: '\\t'"},
        {"greater_or_equal", [] { QUOR_ASSERT_GE(tiles, 5); }, [] { QUOR_EXPECT_GE(tiles, 5); },
         "assertion `left >= right` failed\n  left: 4\n right: 5"},
        {"near", [] { QUOR_ASSERT_NEAR(1.5, 1.25, 0.125); },
         [] { QUOR_EXPECT_NEAR(1.5, 1.25, 0.125); },
         "assertion `|left - right| <= tolerance` failed\n       left: 1.5\n      right: 1.25\n"
         " difference: 0.25\n  tolerance: 0.125"},
        {"near_nan", [] { QUOR_ASSERT_NEAR(nan, nan, 1.0, "row {}", 2); },
         [] { QUOR_EXPECT_NEAR(nan, nan, 1.0, "row {}", 2); },
         "assertion `|left - right| <= tolerance` failed: row 2\n       left: nan\n"
         "      right: nan\n difference: nan\n  tolerance: 1"},
        {"near_an_integer", [] { QUOR_ASSERT_NEAR(3, 3.5f, 0.25); },
         [] { QUOR_EXPECT_NEAR(3, 3.5f, 0.25); },
         "assertion `|left - right| <= tolerance` failed\n       left: 3\n      right: 3.5\n"
         " difference: 0.5\n  tolerance: 0.25"},
        {"throws_nothing", [] { QUOR_ASSERT_THROWS(tiles + 1, std::out_of_range); },
         [] { QUOR_EXPECT_THROWS(tiles + 1, std::out_of_range); },
         "assertion `tiles + 1 throws std::out_of_range` failed\n thrown: nothing"},
        {"throws_another_type",
         [] { QUOR_ASSERT_THROWS(throw std::invalid_argument("no tile"), std::out_of_range); },
         [] { QUOR_EXPECT_THROWS(throw std::invalid_argument("no tile"), std::out_of_range); },
         "assertion `throw std::invalid_argument(\"no tile\") throws std::out_of_range` failed\n"
         " thrown: std::invalid_argument: no tile"},
        {"float_eq", [] { QUOR_ASSERT_FLOAT_EQ(0.1f, 0.1f + 5e-8f); },
         [] { QUOR_EXPECT_FLOAT_EQ(0.1f, 0.1f + 5e-8f); },
         "assertion `left == right (within 4 ULPs)` failed\n  left: 0.100000001\n"
         " right: 0.100000054"},
        {"double_eq_with_message",
         [] { QUOR_ASSERT_DOUBLE_EQ(0.1 + 0.2, 0.3 + 1e-15, "row {}", 2); },
         [] { QUOR_EXPECT_DOUBLE_EQ(0.1 + 0.2, 0.3 + 1e-15, "row {}", 2); },
         "assertion `left == right (within 4 ULPs)` failed: row 2\n"
         "  left: 0.30000000000000004\n right: 0.30000000000000099"},
        {"double_eq_nan", [] { QUOR_ASSERT_DOUBLE_EQ(nan, nan); },
         [] { QUOR_EXPECT_DOUBLE_EQ(nan, nan); },
         "assertion `left == right (within 4 ULPs)` failed\n  left: nan\n right: nan"},
        {"does_not_throw", [] { QUOR_ASSERT_NO_THROW(throw 'x', "tile {}", 3); },
         [] { QUOR_EXPECT_NO_THROW(throw 'x', "tile {}", 3); },
         "assertion `throw 'x' does not throw` failed: tile 3\n thrown: char"},
    };
}

class FailingCheck : public Checks, public testing::WithParamInterface<CheckCase> {};

// Runs the fatal form without a TestContext and the recorded form with one. The wording of the
// report tells them apart: " panicked at " for an abort, " check failed at " for a recorded
// failure.
TEST_P(FailingCheck, AbortsOrRecordsItsMessage) {
    const CheckCase& check = GetParam();
    const auto aborted = run_expecting_abort(check.fatal);
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->message, check.message);
    EXPECT_NE(aborted->report.find(" panicked at components/quor-runtime/tests/checks_test.cpp:"),
              std::string::npos)
        << aborted->report;

    const RanAsTest ran = run_as_test(check.recorded);
    // Exactly one entry, so the check neither aborted nor recorded itself twice.
    EXPECT_EQ(ran.failed_checks, std::vector<std::string>{check.message});
    // The report names the thread and its id, not the test "tests::piece". The line and column
    // that follow are left out of the comparison, so the table can move within the file.
    EXPECT_TRUE(ran.output.starts_with(
        "\nthread '" + current_thread_name() + "' (" + std::to_string(current_thread_id())
        + ") check failed at components/quor-runtime/tests/checks_test.cpp:"))
        << ran.output;
    // The message closes the report, with nothing printed after it.
    EXPECT_TRUE(ran.output.ends_with(":\n" + check.message + "\n")) << ran.output;
}

INSTANTIATE_TEST_SUITE_P(Forms, FailingCheck, testing::ValuesIn(failing_checks()),
                         [](const testing::TestParamInfo<CheckCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once, so a new row needs such a name.
                             return info.param.name;
                         });

// Values at most 4 representable values apart are equal, as GoogleTest's FLOAT_EQ has it.
TEST(UlpsApart, FourApartAreEqualFiveApartAreNot) {
    const double one = 1.0;
    // Just above 1.0 doubles lie 2^-52 apart, so this is 1 + 4 * 2^-52.
    const double four_up =
        std::nextafter(std::nextafter(std::nextafter(std::nextafter(one, 2.0), 2.0), 2.0), 2.0);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(within_max_ulps(one, four_up));
    EXPECT_FALSE(within_max_ulps(one, std::nextafter(four_up, 2.0)));
    // The order of the two values must not matter.
    EXPECT_TRUE(within_max_ulps(four_up, one));
    // The two zeros differ in their sign bit but count as the same value.
    EXPECT_TRUE(within_max_ulps(0.0, -0.0));
    // The smallest positive double, one step away from zero.
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_TRUE(within_max_ulps(-2 * tiny, 2 * tiny));  // +0 and -0 are one value
    // Six steps: three up to zero and three beyond it.
    EXPECT_FALSE(within_max_ulps(-3 * tiny, 3 * tiny));
    EXPECT_TRUE(within_max_ulps(inf, inf));
    // Equal infinities pass, but opposite ones lie at the two ends of the range.
    EXPECT_FALSE(within_max_ulps(inf, -inf));
    EXPECT_TRUE(within_max_ulps(std::numeric_limits<double>::max(), inf));  // one apart
    EXPECT_FALSE(within_max_ulps(nan, nan));
    EXPECT_FALSE(within_max_ulps(nan, one));
    EXPECT_TRUE(within_max_ulps(1.0F, std::nextafter(1.0F, 2.0F)));
    // Epsilon is the spacing of floats just above 1, so this is exactly five steps.
    EXPECT_FALSE(within_max_ulps(1.0F, 1.0F + 5 * std::numeric_limits<float>::epsilon()));
    EXPECT_FALSE(within_max_ulps(std::numeric_limits<float>::quiet_NaN(), 1.0F));
}

// Checks that hold, several at the edge of what they accept. They must leave no trace: no record,
// no skip and no output.
TEST_F(Checks, HoldingChecksRecordAndPrintNothing) {
    const RanAsTest ran = run_as_test([] {
        QUOR_ASSERT(tiles == 4, "tile {}", 3);
        // Holds by value, although the plain C++ comparison would turn -1 into the largest
        // unsigned number.
        QUOR_ASSERT_LT(-1, 1u);
        // Infinity minus infinity is NaN, which is within no tolerance, so equal operands have to
        // pass without relying on the difference.
        QUOR_ASSERT_NEAR(std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::infinity(), 0.0);
        // std::out_of_range derives from std::logic_error, and a derived type satisfies the check.
        QUOR_ASSERT_THROWS(throw std::out_of_range("tile 9"), std::logic_error);
        QUOR_EXPECT_EQ(tiles, 4u);
        QUOR_EXPECT_NE(tiles, 5);
        QUOR_EXPECT_LE(tiles, 4);
        QUOR_EXPECT_GE(std::string("b"), std::string("a"));
        // 0.1 + 0.2 misses 0.3 by about 5.6e-17, well within the tolerance.
        QUOR_EXPECT_NEAR(0.1 + 0.2, 0.3, 1e-12);
        QUOR_EXPECT_NO_THROW(tiles + 1);
    });
    EXPECT_TRUE(ran.failed_checks.empty());
    EXPECT_FALSE(ran.skip_reason);
    EXPECT_EQ(ran.output, "");
}

// C strings compare by their text, a null one equal only to another; addresses compare as
// `const void*`s.
TEST_F(Checks, CStringsCompareByTheirText) {
    const RanAsTest ran = run_as_test([] {
        // Two arrays with the same text at different addresses, so comparing pointers would call
        // them unequal.
        char first[] = "tile";
        char second[] = "tile";
        const char* const second_text = second;
        char* const no_text = nullptr;
        QUOR_ASSERT_EQ(first, second);
        // The plus sign turns the array into a `char*`, so this compares pointer types where the
        // check before it was given arrays.
        QUOR_ASSERT_EQ(+first, second_text);
        QUOR_ASSERT_EQ(second_text, std::string("tile"));
        QUOR_ASSERT_EQ(std::string_view("tile"), first);
        // As `const void*` the same two arrays are compared by address and differ.
        QUOR_ASSERT_NE(static_cast<const void*>(first), static_cast<const void*>(second));
        QUOR_ASSERT_EQ(no_name, no_text);
        QUOR_ASSERT_EQ(no_name, nullptr);
        // A null is not the same as an empty text, and two checks further down it sorts before
        // one.
        QUOR_ASSERT_NE(no_name, "");
        QUOR_ASSERT_NE(std::string(), no_text);
        QUOR_ASSERT_LT(no_name, "");
        // A text sorts before a longer one that it begins.
        QUOR_ASSERT_LT("tile", "tiles");
        QUOR_ASSERT_GE(first, "tile");
    });
    EXPECT_TRUE(ran.failed_checks.empty());
    EXPECT_FALSE(ran.skip_reason);
    EXPECT_EQ(ran.output, "");
}

TEST_F(Checks, RecordedFailuresComeInOrderAndTheTestGoesOn) {
    bool went_on = false;
    // Both checks fail and are recorded, and the line after them is still reached.
    const RanAsTest ran = run_as_test([&] {
        QUOR_EXPECT_EQ(1, 2);
        QUOR_EXPECT(false);
        went_on = true;
    });
    EXPECT_TRUE(went_on);
    EXPECT_EQ(ran.failed_checks,
              (std::vector<std::string>{"assertion `left == right` failed\n  left: 1\n right: 2",
                                        "assertion failed: false"}));
}

// Covers both ways to be without a context: a thread where no TestContext was made, and a thread
// started from one that has it.
TEST_F(Checks, ARecordedCheckWithoutARunningTestAborts) {
    // As in a thread that a test started, or in a test of another framework.
    const auto aborted = run_expecting_abort([] { QUOR_EXPECT_EQ(1, 2); });
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->message, "assertion `left == right` failed\n  left: 1\n right: 2");
    // The abort's wording, not that of a recorded check.
    EXPECT_NE(aborted->report.find(" panicked at "), std::string::npos) << aborted->report;

    // The started thread gets the test's name and sink but not its TestContext. Its failed check
    // therefore ends that thread alone: join returns false, the test's list stays empty, and the
    // report lands in the test's output.
    const RanAsTest ran = run_as_test([&] {
        auto thread = spawn([] { QUOR_EXPECT(false); });
        EXPECT_FALSE(thread.join());
    });
    EXPECT_TRUE(ran.failed_checks.empty());
    EXPECT_NE(ran.output.find(" panicked at "), std::string::npos) << ran.output;
}

// A check on exceptions must not take the runtime's own TestAbort or TestSkip for an exception of
// the tested code, or a fatal failure or a skip would be swallowed.
TEST_F(Checks, ThrowingChecksLetAnAbortOrASkipOfTheTestThrough) {
    // The message is that of `fail` itself, not one saying that the expression threw.
    EXPECT_EQ(abort_message_of([] { QUOR_EXPECT_NO_THROW(fail("the tile map is gone")); }),
              "the tile map is gone");
    // The inner assertion's abort passes through the outer check, which adds no failure of its
    // own.
    EXPECT_EQ(
        abort_message_of([] { QUOR_EXPECT_THROWS(QUOR_ASSERT(tiles == 5), std::runtime_error); }),
        "assertion failed: tiles == 5");
    // The skip gets through even where the check asks for a type as general as std::exception.
    const RanAsTest ran =
        run_as_test([] { QUOR_EXPECT_THROWS(QUOR_SKIP("no tile array"), std::exception); });
    EXPECT_EQ(ran.skipped, "no tile array");
    EXPECT_TRUE(ran.failed_checks.empty());
    // Unless the abort is what the check asks for.
    EXPECT_EQ(run_as_test([] { QUOR_EXPECT_THROWS(fail("x"), TestAbort); }).failed_checks,
              std::vector<std::string>{});
}

TEST_F(Checks, ASkipEndsTheTestWithItsReasonOnOneLine) {
    bool went_on = false;
    const RanAsTest ran = run_as_test([&] {
        // Formatted first, then put on one line: the "\n" becomes one space and the "\r\n" two,
        // hence the double space expected below.
        QUOR_SKIP("needs {} tiles\nand a\r\narray", 4);
        went_on = true;
    });
    EXPECT_FALSE(went_on);
    EXPECT_EQ(ran.skipped, "needs 4 tiles and a  array");
    EXPECT_EQ(ran.skip_reason, "needs 4 tiles and a  array");
    // With no failed check before it, a skip prints nothing; the reason travels in the exception
    // and the context.
    EXPECT_EQ(ran.output, "");
}

// The exception that ends the test carries the latest reason, while the context keeps the first.
TEST_F(Checks, TheFirstSkipIsKeptEvenWhenTheTestCatchesIt) {
    const RanAsTest ran = run_as_test([] {
        try {
            skip_test("first");
        } catch (const TestSkip&) {
        }
        skip_test("second");
    });
    EXPECT_EQ(ran.skipped, "second");
    EXPECT_EQ(ran.skip_reason, "first");
}

// The skip is still thrown and its reason kept, but the failed check stays recorded and a note
// says that it decides the result.
TEST_F(Checks, ASkipAfterAFailedCheckSaysThatTheTestFails) {
    const RanAsTest ran = run_as_test([] {
        QUOR_EXPECT(false);
        QUOR_SKIP("no tile array");
    });
    EXPECT_EQ(ran.failed_checks.size(), 1u);
    EXPECT_EQ(ran.skip_reason, "no tile array");
    // Only the end is compared, since the report of the failed check comes before the note.
    EXPECT_TRUE(ran.output.ends_with(
        "\nnote: the test asked to be skipped after failed checks, which fail it: no tile array\n"))
        << ran.output;
}

// With no context to hold the reason, the skip becomes an abort whose message includes it.
TEST_F(Checks, ASkipWithoutARunningTestAborts) {
    EXPECT_EQ(abort_message_of([] { QUOR_SKIP("no tile array"); }),
              "a test can only be skipped from its own thread: no tile array");
}

TEST_F(Checks, ContextLinesFollowTheMessageOutermostFirst) {
    int row = 0;
    // Column 0 passes as 0 < 1, and column 1 fails as 1 < 1, so column 2 is not reached.
    const auto aborted = run_expecting_abort([&] {
        // The argument is a temporary, yet its text must still be there when the check fails
        // later.
        QUOR_CONTEXT("tile map {}", std::string("north"));
        { QUOR_CONTEXT("closed before the check"); }
        for (int column = 0; column < 3; ++column) {
            // This scope closes at the end of each pass, so the message has one tile line, for
            // column 1, and none left from column 0.
            QUOR_CONTEXT("tile ({}, {})", row, column);
            row = 7;  // a variable is read when the check fails
            QUOR_ASSERT_LT(column, 1);
        }
    });
    ASSERT_TRUE(aborted);
    // Neither the context closed before the check nor the row's first value, 0, appears.
    EXPECT_EQ(aborted->message,
              "assertion `left < right` failed\n  left: 1\n right: 1\n"
              "context: tile map north\ncontext: tile (7, 1)");
    EXPECT_TRUE(aborted->report.ends_with(":\n" + aborted->message + "\n")) << aborted->report;
    // The abort's unwinding closed the open scopes, so none is left on the thread for later tests.
    EXPECT_EQ(context_lines(), "");
}

// A value whose formatting does not succeed: it throws a std::runtime_error or, with the flag set,
// fails a fatal check. It shows when a context is formatted and what becomes of the failure.
struct Unformattable {
    bool fails_a_check = false;
};

}  // namespace
}  // namespace quor_runtime

// A specialization has to stand outside quor_runtime and before the first use that formats the
// type, which is why the namespaces are closed above and opened again below. Deriving from the
// string_view formatter supplies `parse`.
template <>
struct fmt::formatter<quor_runtime::Unformattable> : fmt::formatter<std::string_view> {
    auto format(const quor_runtime::Unformattable& value, fmt::format_context& context) const
        -> fmt::format_context::iterator {
        if (value.fails_a_check) {
            // Aborts from within the formatting, while an outer failure is being put together.
            QUOR_ASSERT(!value.fails_a_check);
        }
        throw std::runtime_error("no such tile");
        return context.out();
    }
};

namespace quor_runtime {
namespace {

TEST_F(Checks, AContextIsFormattedOnlyWhenACheckFails) {
    const RanAsTest ran = run_as_test([] {
        for (int i = 0; i < 3; ++i) {
            // Formatting this value would throw, so the empty output and list below show that it
            // was not attempted.
            QUOR_CONTEXT("case {}: {}", i, Unformattable{});
            QUOR_EXPECT_GE(i, 0);
        }
    });
    EXPECT_TRUE(ran.failed_checks.empty());
    EXPECT_EQ(ran.output, "");
}

TEST_F(Checks, AContextThatCannotBeFormattedSaysWhy) {
    // The exception's text takes the place of the context line, and the original message "it
    // broke" still comes first.
    EXPECT_EQ(abort_message_of([] {
                  QUOR_CONTEXT("tile {}", Unformattable{});
                  fail("it broke");
              }),
              "it broke\ncontext: (the context could not be formatted: no such tile)");
    // A check that fails while the context is formatted reports without it.
    const auto aborted = run_expecting_abort([] {
        // An outer scope that can be formatted keeps its line although the inner one fails.
        QUOR_CONTEXT("outer");
        QUOR_CONTEXT("tile {}", Unformattable{.fails_a_check = true});
        fail("it broke");
    });
    ASSERT_TRUE(aborted);
    // The line gives no reason here, unlike the one for a std::runtime_error above.
    EXPECT_EQ(aborted->message,
              "it broke\ncontext: outer\ncontext: (the context could not be formatted)");
    // The check inside the formatter prints a report of its own. Were the scopes rendered for that
    // report too, the same value would be formatted again and fail again, without end.
    EXPECT_NE(aborted->report.find(":\nassertion failed: !value.fails_a_check\n"),
              std::string::npos)
        << aborted->report;
}

}  // namespace
}  // namespace quor_runtime
