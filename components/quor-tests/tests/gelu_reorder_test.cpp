// The GELU reorder test: it passes with the real layouts, catches faulty Output layouts with the
// expected operands, ends on a storage error, and visits exactly the elements it must, in the
// order of its six workers, for the shapes its seed draws.

#include "diagnostic/tests/gelu_reorder.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "diagnostic/tests/gelu_reorder_body.hpp"
#include "main/registry.hpp"
#include "quor/codegen/storage/amp_coordinates.hpp"
#include "quor/runtime/case_generator.hpp"
#include "quor/runtime/debug.hpp"
#include "quor/runtime/testing/abort_capture.hpp"

namespace quor_trivial_test::diagnostic::tests {
namespace {

using quor_codegen::mid::AmpOrder;
using quor_codegen::mid::Precision;
using quor_codegen::storage::amp_matrix_coordinates;
using quor_codegen::storage::Coordinates;
using quor_codegen::storage::CoordinatesResult;
using quor_codegen::storage::StorageError;

// The key for the registry lookup in the last test, which needs an exact match.
constexpr std::string_view test_name =
    "diagnostic::tests::randomized_gelu_reorder_preserves_logical_coordinates";

// The real layouts, except that each 16-column row segment of Output stores logical pair
// pair_of_slot[s] in slot s.
auto output_with_pair_order(std::array<std::uint32_t, 8> pair_of_slot) {
    // Captures the array by value, because the returned function outlives this call's parameter.
    return [pair_of_slot](AmpOrder role, Precision precision, std::uint32_t rows,
                          std::uint32_t columns, std::uint32_t linear) -> CoordinatesResult {
        // Left keeps its real layout, so a mismatch can only come from the Output order.
        if (role != AmpOrder::Output) {
            return amp_matrix_coordinates(role, precision, rows, columns, linear);
        }
        // Storage runs panel by panel, each 16 columns wide and as tall as the matrix. With 4 rows
        // a panel has 64 elements, so linear 70 is panel 1, offset 6: row 0, slot 3, lane 0. In
        // the real order slot 3 holds pair 5, which gives column 16 + 5 * 2 + 0 = 26.
        const std::uint32_t panel = linear / (rows * 16);
        const std::uint32_t offset = linear % (rows * 16);
        const std::uint32_t slot_column = offset % 16;
        return Coordinates{offset / 16,
                           panel * 16 + pair_of_slot[slot_column / 2] * 2 + slot_column % 2};
    };
}

TEST(GeluReorder, PassesWithTheRealLayouts) {
    EXPECT_TRUE(check_gelu_reorder(&amp_matrix_coordinates).has_value());
    EXPECT_TRUE(randomized_gelu_reorder_preserves_logical_coordinates().has_value());
    // The faulty-layout stand-in is sound when given the real pair order.
    EXPECT_TRUE(check_gelu_reorder(output_with_pair_order({0, 4, 1, 5, 2, 6, 3, 7})).has_value());
}

struct FaultCase {
    std::string_view fault;
    std::array<std::uint32_t, 8> pair_of_slot;
    std::string_view expected_message;
};

// The line of the context of the first case, whose shape the seed draws first.
std::string first_case_context() {
    // Must use the seed of the test under check and draw in its order, rows before the column
    // factor; otherwise the expected context names another shape.
    quor_runtime::CaseGenerator random(0x47454C5552454F52);
    const std::uint32_t rows = random.u32_inclusive(1, 64);
    // The factor keeps columns a multiple of 16, from 16 to 128: a draw of 3 gives 48.
    const std::uint32_t columns = random.u32_inclusive(1, 8) * 16;
    return fmt::format("\ncontext: case 0 of 100: {} rows, {} columns", rows, columns);
}

TEST(GeluReorder, CatchesAnOutputLayoutWithTheWrongPairOrder) {
    // Both orders leave pair 0 in slot 0, so the first word passes and slot 1 is the first to
    // differ. There the plain order gives pair 1, column 2, and the inverse order pair 2, column
    // 4, while the real order has pair 4, column 8.
    const FaultCase faults[] = {
        {"plain pair order",
         {0, 1, 2, 3, 4, 5, 6, 7},
         "assertion `left == right` failed\n  left: (0, 2)\n right: (0, 8)"},
        {"inverse pair order",
         {0, 2, 4, 6, 1, 3, 5, 7},
         "assertion `left == right` failed\n  left: (0, 4)\n right: (0, 8)"},
    };
    for (const FaultCase& fault : faults) {
        SCOPED_TRACE(fault.fault);
        const auto aborted = quor_runtime_testing::run_expecting_abort(
            [&] { return check_gelu_reorder(output_with_pair_order(fault.pair_of_slot)); });
        // Stops here when nothing aborted, as the lines below dereference the result.
        ASSERT_TRUE(aborted);
        const std::string expected = std::string(fault.expected_message) + first_case_context();
        EXPECT_EQ(aborted->message, expected);
        EXPECT_NE(aborted->report.find(expected), std::string::npos) << aborted->report;
    }
}

TEST(GeluReorder, EndsWithTheFirstStorageErrorAsItsErrorValue) {
    struct ErrorCase {
        AmpOrder failing_role;
        StorageError error;
        // Shows both the order of the lookups and that none follows the failing one.
        std::vector<AmpOrder> expected_calls;
    };
    // A failing Output is the very first call; a failing Left comes second, after Output has
    // succeeded for the same element.
    const ErrorCase cases[] = {
        {AmpOrder::Output, StorageError::AmpBlock{AmpOrder::Output}, {AmpOrder::Output}},
        {AmpOrder::Left, StorageError::Overflow{}, {AmpOrder::Output, AmpOrder::Left}},
    };
    for (const ErrorCase& c : cases) {
        std::vector<AmpOrder> calls;
        const auto failing = [&](AmpOrder role, Precision precision, std::uint32_t rows,
                                 std::uint32_t columns, std::uint32_t linear) -> CoordinatesResult {
            // Recorded before the error is returned, so the failing call itself is in the list.
            calls.push_back(role);
            if (role == c.failing_role) {
                return std::unexpected(c.error);
            }
            return amp_matrix_coordinates(role, precision, rows, columns, linear);
        };
        const quor_runtime::Result<void> result = check_gelu_reorder(failing);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), display_message(c.error));
        // The storage error becomes the error itself, not the cause of a wrapping one.
        EXPECT_TRUE(result.error().causes().empty());
        EXPECT_EQ(calls, c.expected_calls);
    }
}

struct Call {
    AmpOrder role;
    Precision precision;
    std::uint32_t rows;
    std::uint32_t columns;
    std::uint32_t linear;
    friend bool operator==(const Call&, const Call&) = default;
};

std::string describe(const Call& call) {
    return fmt::format("{} {} {}x{} position {}", quor_runtime::debug_string(call.role),
                       quor_runtime::debug_string(call.precision), call.rows, call.columns,
                       call.linear);
}

// The calls the test must make: for each case, the shape drawn from the seed (rows, then the
// column factor), and the groups of eight words taken worker by worker, group g by worker
// g mod 6 in ascending order; in each group every word and lane, Output before Left.
std::vector<Call> expected_calls() {
    // Maps an Output word to the Left word that holds the same logical pair: word 1 of a group in
    // Output matches word 4 in Left.
    constexpr std::array<std::uint32_t, 8> permutation = {0, 4, 1, 5, 2, 6, 3, 7};
    // One generator serves all 100 cases, so each shape depends on the draws before it. Seeding
    // inside the loop would repeat the first shape.
    quor_runtime::CaseGenerator random(0x47454C5552454F52);
    std::vector<Call> calls;
    for (int case_number = 0; case_number < 100; ++case_number) {
        const std::uint32_t rows = random.u32_inclusive(1, 64);
        const std::uint32_t columns = random.u32_inclusive(1, 8) * 16;
        // A group is 8 words of 2 lanes, 16 elements: 3 rows by 32 columns make 96 elements, 6
        // groups.
        std::vector<std::uint32_t> groups(rows * columns / 16);
        for (std::uint32_t g = 0; g < groups.size(); ++g) {
            groups[g] = g;
        }
        // Stability keeps each worker's groups ascending. Eight groups come out as 0, 6, 1, 7, 2,
        // 3, 4, 5.
        std::ranges::stable_sort(groups, {}, [](std::uint32_t g) { return g % 6; });
        for (const std::uint32_t group : groups) {
            for (std::uint32_t word = 0; word < 8; ++word) {
                for (std::uint32_t lane = 0; lane < 2; ++lane) {
                    // For group 1, word 1, lane 1 the Output position is (8 + 1) * 2 + 1 = 19.
                    calls.push_back({AmpOrder::Output, Precision::F16{}, rows, columns,
                                     (group * 8 + word) * 2 + lane});
                    // The same element in Left is at (8 + 4) * 2 + 1 = 25; the lane is not
                    // permuted.
                    calls.push_back({AmpOrder::Left, Precision::F16{}, rows, columns,
                                     (group * 8 + permutation[word]) * 2 + lane});
                }
            }
        }
    }
    return calls;
}

TEST(GeluReorder, VisitsEveryElementOfEachDrawnShapeOnceInWorkerOrder) {
    std::vector<Call> calls;
    const auto recording = [&calls](AmpOrder role, Precision precision, std::uint32_t rows,
                                    std::uint32_t columns,
                                    std::uint32_t linear) -> CoordinatesResult {
        // Passes on the real result after recording, so that the check runs through all its cases
        // instead of ending early.
        calls.push_back({role, precision, rows, columns, linear});
        return amp_matrix_coordinates(role, precision, rows, columns, linear);
    };
    ASSERT_TRUE(check_gelu_reorder(recording).has_value());

    const std::vector<Call> expected = expected_calls();
    // mismatch stops at the end of the shorter list, so only both iterators at their ends mean
    // equal lists. A missing last call, for instance, leaves wanted short of its end. The message
    // tests each iterator before it dereferences it.
    const auto [made, wanted] = std::ranges::mismatch(calls, expected);
    EXPECT_TRUE(made == calls.end() && wanted == expected.end())
        << "call " << (made - calls.begin()) << ": made "
        << (made == calls.end() ? "none" : describe(*made)) << ", expected "
        << (wanted == expected.end() ? "none" : describe(*wanted));
}

TEST(GeluReorder, RunsThroughTheRegistry) {
    const auto entries = quor_trivial_test::registry();
    const auto entry = std::ranges::find(entries, test_name, &quor_harness::TestEntry::name);
    ASSERT_NE(entry, entries.end());
    // The first star goes through the iterator, the second through the pointer that the registry
    // holds.
    const quor_harness::TestEntry& test = **entry;
    // The entry must lead to this very function, not just carry its name.
    EXPECT_EQ(test.function, &randomized_gelu_reorder_preserves_logical_coordinates);
    EXPECT_TRUE(test.function().has_value());
}

}  // namespace
}  // namespace quor_trivial_test::diagnostic::tests
