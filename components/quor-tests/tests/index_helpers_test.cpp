/*
 * Tables of shapes and coordinates pin down matrix_index, product and element_at: the values they
 * return and the messages they abort with. Successful calls are compared directly, while a call
 * expected to abort runs inside abort_message_of, whose text is then compared. Both matrix_index
 * tables use the same case struct, so the abort table fills in an expected position that its loop
 * does not read. Arithmetic past 64 bits must abort instead of wrapping, which is why several
 * cases sit exactly on the largest value or one step beyond it.
 */
#include "diagnostic/index_helpers.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "quor/runtime/testing/abort_capture.hpp"

namespace quor_trivial_test::diagnostic {
namespace {

using quor_runtime_testing::abort_message_of;

constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t size_max = std::numeric_limits<std::size_t>::max();

// The last two entries of shape are the rows and columns of one matrix, and batch counts whole
// matrices of that size. With transpose set, row and column swap roles: in a 4 × 3 matrix, (1, 2)
// lies at 1 * 3 + 2 = 5 plainly and at 2 * 3 + 1 = 7 transposed.
struct IndexCase {
    std::vector<std::uint32_t> shape;
    std::size_t batch;
    std::uint32_t row;
    std::uint32_t column;
    bool transpose;
    std::size_t expected;
};

// Batch 1 of a 4 × 3 shape adds 12, which moves (1, 2) from 5 to 17. The u32_max square comes out
// right only if the 32-bit inputs are widened before they are multiplied; its position, 2^64 -
// 2^32, still fits.
TEST(MatrixIndex, PositionsInRowMajorBatches) {
    const std::vector<IndexCase> cases{
        {{4, 3}, 0, 1, 2, false, 5},
        {{4, 3}, 0, 1, 2, true, 7},
        {{2, 4, 3}, 1, 1, 2, false, 17},
        // Leading entries play no part: the batch distance is rows × columns.
        {{5, 4, 3}, 1, 1, 2, false, 17},
        {{9, 2, 4, 3}, 1, 1, 2, true, 12 + 2 * 3 + 1},
        // Coordinates outside the matrix give positions outside it, without complaint.
        {{4, 3}, 0, 7, 9, false, 30},
        {{4, 3}, 5, 0, 0, false, 60},
        {{u32_max, u32_max}, 0, u32_max, u32_max, false, std::size_t{u32_max} * u32_max + u32_max},
        // Matrix 2^32 of 1 × (2^32 - 1) elements starts at 2^64 - 2^32.
        {{1, u32_max}, (std::size_t{1} << 32), 0, u32_max - 1, false, size_max - 1},
    };
    for (const IndexCase& c : cases) {
        EXPECT_EQ(matrix_index(c.shape, c.batch, c.row, c.column, c.transpose), c.expected)
            << "shape of " << c.shape.size() << " entries, batch " << c.batch << ", row " << c.row
            << ", column " << c.column << ", transpose " << c.transpose;
    }
}

// For {1, 2} the step batch × rows = 2^63 still fits, and the factor 2 overflows. In the last
// three cases (2^32 + 1) * (2^32 - 1) is exactly 2^64 - 1, so adding 1 is enough. The transposed
// one gets that 1 from its column, which acts as row 1 of a matrix one element wide.
TEST(MatrixIndex, OverflowAndShortShapesAbort) {
    const std::vector<std::pair<IndexCase, std::string>> cases{
        {{{}, 0, 0, 0, false, 0}, "attempt to subtract with overflow"},
        {{{3}, 0, 0, 0, false, 0}, "attempt to subtract with overflow"},
        // batch × rows overflows before the zero column count could cancel it.
        {{{2, 0}, std::size_t{1} << 63, 0, 0, false, 0}, "attempt to multiply with overflow"},
        {{{1, 2}, std::size_t{1} << 63, 0, 0, false, 0}, "attempt to multiply with overflow"},
        // A full batch offset of 2^64 - 1, then one more row or one more column.
        {{{1, u32_max}, (std::size_t{1} << 32) + 1, 1, 0, false, 0},
         "attempt to add with overflow"},
        {{{1, u32_max}, (std::size_t{1} << 32) + 1, 0, 1, false, 0},
         "attempt to add with overflow"},
        {{{u32_max, 1}, (std::size_t{1} << 32) + 1, 0, 1, true, 0}, "attempt to add with overflow"},
    };
    for (const auto& [c, message] : cases) {
        EXPECT_EQ(abort_message_of(
                      [&] { (void)matrix_index(c.shape, c.batch, c.row, c.column, c.transpose); }),
                  message)
            << "shape of " << c.shape.size() << " entries, batch " << c.batch;
    }
}

// An empty shape multiplies to 1, the neutral factor.
TEST(Product, MultipliesEveryEntry) {
    const std::vector<std::pair<std::vector<std::uint32_t>, std::size_t>> cases{
        {{}, 1},
        {{7}, 7},
        {{2, 3, 4}, 24},
        {{5, 0, 7}, 0},
        {{u32_max, u32_max}, std::size_t{u32_max} * u32_max},
    };
    for (const auto& [shape, expected] : cases) {
        EXPECT_EQ(product(shape), expected) << "shape of " << shape.size() << " entries";
    }
}

// The first two factors give 2^64 - 2^33 + 1, which fits, so it is the third that overflows.
// Entries are multiplied from left to right, and the final 0 is not reached.
TEST(Product, OverflowAbortsEvenBeforeALaterZero) {
    const std::vector<std::vector<std::uint32_t>> shapes{
        {u32_max, u32_max, 2},
        {u32_max, u32_max, u32_max, 0},
    };
    for (const auto& shape : shapes) {
        EXPECT_EQ(abort_message_of([&] { (void)product(shape); }),
                  "attempt to multiply with overflow")
            << "shape of " << shape.size() << " entries";
    }
}

// The result is a reference, so assigning to it changes the array itself. An empty span has no
// valid index, not even 0.
TEST(ElementAt, PositionsOutsideTheBufferAbort) {
    std::array<float, 3> values{1.0f, 2.0f, 3.0f};
    EXPECT_EQ(element_at(std::span<float>(values), 2), 3.0f);
    element_at(std::span<float>(values), 0) = 9.0f;
    EXPECT_EQ(values[0], 9.0f);
    EXPECT_EQ(abort_message_of([&] { (void)element_at(std::span<const float>(values), 3); }),
              "index out of bounds: the len is 3 but the index is 3");
    EXPECT_EQ(abort_message_of([] { (void)element_at(std::span<const float>(), 0); }),
              "index out of bounds: the len is 0 but the index is 0");
}

}  // namespace
}  // namespace quor_trivial_test::diagnostic
