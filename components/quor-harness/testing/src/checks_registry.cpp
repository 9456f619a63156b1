/*
 * Puts the harness's check macros through passing, failing and skipping tests, many of which fail
 * on purpose. The tests register themselves through the QUOR_TEST macros, and checks_registry
 * collects them by their outermost namespace for a caller to run. Most compare against
 * tile_count(), which is fixed at 4, so each operand decides whether its check holds. The prints
 * after failing checks show how far a test got.
 */
#include "quor/harness/testing/checks_registry.hpp"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "quor/harness/registered_tests.hpp"
#include "quor/harness/registration.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/print.hpp"
#include "quor/runtime/thread.hpp"

namespace quor_harness_checks {
namespace {

// A value whose formatting throws: a context that holds one is never formatted unless a check
// fails.
struct Unprintable {};

int tile_count() {
    return 4;
}

// Returns nothing, so a skip in here has to end the calling test by itself; with tiles other than
// 0 the caller just goes on.
void require_tile_array(int tiles) {
    if (tiles == 0) {
        QUOR_SKIP("needs a tile array, found {} tiles", tiles);
    }
}

}  // namespace
}  // namespace quor_harness_checks

// The base class supplies parse(), so "{}" is a valid format for the type and only the formatting
// itself throws.
template <>
struct fmt::formatter<quor_harness_checks::Unprintable> : fmt::formatter<std::string_view> {
    auto format(const quor_harness_checks::Unprintable&, fmt::format_context&) const
        -> fmt::format_context::iterator {
        throw std::runtime_error("the tile map is gone");
    }
};

namespace quor_harness_checks::checks {

QUOR_TEST(every_check_holds) {
    const int tiles = tile_count();
    QUOR_ASSERT(tiles == 4);
    QUOR_ASSERT_EQ(tiles, 4, "tile count {}", tiles);
    QUOR_ASSERT_NE(tiles, 5);
    QUOR_ASSERT_LT(tiles, 5);
    QUOR_ASSERT_LE(tiles, 4);
    QUOR_ASSERT_GT(tiles, 3);
    QUOR_ASSERT_GE(tiles, 4);
    // In binary floating point 0.1 + 0.2 is not exactly 0.3, but the difference is far below 1e-9.
    QUOR_ASSERT_NEAR(0.1 + 0.2, 0.3, 1e-9);
    // std::out_of_range derives from std::logic_error: an exception of a derived type satisfies
    // the check.
    QUOR_ASSERT_THROWS(throw std::out_of_range("tile 9"), std::logic_error);
    QUOR_ASSERT_NO_THROW(tile_count());
    QUOR_EXPECT(tiles == 4, "tile count {}", tiles);
    QUOR_EXPECT_EQ(tiles, 4);
    QUOR_EXPECT_NE(tiles, 5);
    // The built-in < would convert -1 to the largest unsigned value and be false.
    QUOR_EXPECT_LT(-1, 1u);  // by value, whatever the types' signedness
    QUOR_EXPECT_LE(tiles, 4);
    QUOR_EXPECT_GT(tiles, 3);
    QUOR_EXPECT_GE(tiles, 4);
    // Infinity minus infinity is NaN, so a check on the difference alone would fail here; equal
    // infinities have to count as near.
    QUOR_EXPECT_NEAR(1.0 / 0.0, 1.0 / 0.0, 0.0);
    QUOR_EXPECT_THROWS(throw std::out_of_range("tile 9"), std::out_of_range);
    QUOR_EXPECT_NO_THROW(tile_count());
    return {};
}

// Soft checks record their failure and let the test go on, so the print at the end is reached
// although none of the checks holds.
QUOR_TEST(every_soft_check_fails) {
    const int tiles = tile_count();
    QUOR_EXPECT(tiles == 5);
    QUOR_EXPECT(tiles == 5, "after {} passes", 2);
    QUOR_EXPECT_EQ(tiles, 5);
    QUOR_EXPECT_NE(tiles, 4);
    QUOR_EXPECT_LT(tiles, 4);
    QUOR_EXPECT_LE(tiles, 3);
    QUOR_EXPECT_GT(tiles, 4);
    QUOR_EXPECT_GE(tiles, 5, "tile {} of {}", 3, 4);
    // The difference is 0.25, twice the tolerance; all three numbers are exact in binary, so
    // rounding plays no part.
    QUOR_EXPECT_NEAR(1.5, 1.25, 0.125);
    QUOR_EXPECT_THROWS(tile_count(), std::out_of_range);
    // Something is thrown here, but of an unrelated type, unlike the check above, where nothing is
    // thrown.
    QUOR_EXPECT_THROWS(throw std::runtime_error("the tile map is corrupt"), std::out_of_range);
    QUOR_EXPECT_NO_THROW(throw std::runtime_error("the tile map is corrupt"), "loading");
    // An int carries no what() text, so the failure has to be told without one.
    QUOR_EXPECT_NO_THROW(throw 42);
    quor_runtime::print_stdout("every check ran\n");
    return {};
}

QUOR_TEST(soft_failures_then_a_fatal_one) {
    QUOR_EXPECT_EQ(1 + 1, 3);
    QUOR_EXPECT_EQ(2 + 2, 5);
    // The fatal check ends the test, with the two soft failures before it already recorded.
    QUOR_ASSERT_EQ(3 + 3, 7, "the last check");
    quor_runtime::print_stdout("not reached\n");
    return {};
}

QUOR_TEST(soft_failure_then_an_error_value) {
    QUOR_EXPECT_GT(0, 1);
    return quor_runtime::fail_with("the tile count was {}", 0);
}

QUOR_TEST(fatal_comparison_fails) {
    QUOR_ASSERT_LE(5, 4, "tile {} of {}", 5, 4);
    quor_runtime::print_stdout("not reached\n");
    return {};
}

QUOR_TEST(fatal_throws_names_what_was_thrown) {
    QUOR_ASSERT_THROWS(throw std::runtime_error("the tile map is corrupt"), std::out_of_range);
    return {};
}

QUOR_TEST(context_is_shown_under_failures) {
    for (int row = 0; row < 2; ++row) {
        QUOR_CONTEXT("row {} of {}", row, 2);
        for (int column = 0; column < 3; ++column) {
            QUOR_CONTEXT("tile ({}, {})", row, column);
            // Fails where row + column is 2: at tile (0, 2) and at tile (1, 1), each with both
            // contexts in force.
            QUOR_EXPECT_NE(row + column, 2);
        }
        // Fails for row 1 only. The tile context ended with the inner loop's scope, so just the
        // row's is left.
        QUOR_EXPECT_EQ(row, 0, "after the row's tiles");
    }
    QUOR_CONTEXT("the last check");
    QUOR_ASSERT(tile_count() == 0);
    return {};
}

QUOR_TEST(context_without_failure_shows_nothing) {
    for (int index = 0; index < 1000; ++index) {
        // The check holds in all 1000 passes; formatting the context eagerly would throw in the
        // first.
        QUOR_CONTEXT("case {}: {}", index, Unprintable{});
        QUOR_EXPECT_GE(index, 0);
    }
    return {};
}

QUOR_TEST(context_that_cannot_be_formatted) {
    QUOR_CONTEXT("tile map {}", Unprintable{});
    QUOR_EXPECT_EQ(1, 2);
    try {
        // This context ends as the exception leaves the block, so the check after the handler has
        // only the outer one.
        QUOR_CONTEXT("while loading tile {}", 3);
        throw std::runtime_error("tile 3 is missing");
    } catch (const std::runtime_error&) {
    }
    QUOR_EXPECT_EQ(3, 4);
    return {};
}

QUOR_TEST(skips_with_a_reason) {
    QUOR_SKIP("no tile array on this machine");
}

QUOR_TEST(skips_from_a_helper) {
    require_tile_array(0);
    return {};
}

QUOR_TEST(skips_without_a_reason) {
    QUOR_SKIP("");
}

QUOR_TEST(skips_after_a_failed_check) {
    QUOR_EXPECT_EQ(tile_count(), 0);
    QUOR_SKIP("no tile array on this machine");
}

QUOR_TEST(skip_caught_by_the_test) {
    try {
        // The handler swallows the skip, and the test then returns as if it had passed.
        QUOR_SKIP("no tile array on this machine");
    } catch (...) {
    }
    return {};
}

// The text matches a failed comparison whose right operand is 5, as in the test below, where 4 is
// compared with 5.
constexpr quor_harness::TestFlags must_fail_with_five_tiles{
    .expected_failure = quor_harness::FailureContaining{"right: 5"}};

QUOR_TEST_WITH(must_fail_and_fails_a_check, must_fail_with_five_tiles) {
    QUOR_EXPECT_EQ(tile_count(), 5);
    return {};
}

QUOR_TEST_WITH(must_fail_but_skips, .expected_failure = quor_harness::AnyFailure{}) {
    QUOR_SKIP("no tile array on this machine");
}

QUOR_TEST(c_strings_compare_by_their_text) {
    char first[] = "tile";
    char second[] = "tile";
    const char* const text = second;
    // Shows first that the two arrays have different addresses, so the equalities below can hold
    // only by text.
    QUOR_ASSERT_NE(static_cast<const void*>(first), static_cast<const void*>(text));
    QUOR_ASSERT_EQ(first, text);
    QUOR_ASSERT_EQ(std::string("tile"), text);
    return {};
}

QUOR_TEST(null_c_string_is_a_value) {
    const char* const name = nullptr;
    // The null pointer must fail the comparison without being read as text, so that the checks
    // after it still run.
    QUOR_EXPECT_EQ(name, "tile");
    QUOR_EXPECT_EQ(1, 2);
    quor_runtime::print_stdout("the next check ran\n");
    return {};
}

QUOR_TEST(texts_render_apart) {
    QUOR_EXPECT_EQ(std::string(" "), std::string());
    QUOR_EXPECT_EQ(std::string("tile\nmap"), "tile map");
    // Both sides are the same tab, so the check fails and has to show a control character.
    QUOR_EXPECT_NE('\t', '\t');
    return {};
}

QUOR_TEST(checks_on_a_started_thread) {
    // Joined before the next thread starts, so the two never overlap.
    auto checking = quor_runtime::spawn([] { QUOR_EXPECT_EQ(tile_count(), 5); });
    QUOR_EXPECT(checking.join(), "a failed check ends the thread that the test started");
    auto skipping = quor_runtime::spawn([] { QUOR_SKIP("no tile array on this machine"); });
    QUOR_EXPECT(skipping.join(), "a skip ends the thread that the test started");
    return {};
}

}  // namespace quor_harness_checks::checks

namespace quor_harness_checks {

quor_harness::Registry checks_registry() {
    // Collected at the first call and kept for the rest of the program; later calls reuse the
    // list.
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_harness_checks");
    return tests;
}

}  // namespace quor_harness_checks
