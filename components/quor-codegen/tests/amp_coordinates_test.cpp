// The storage layouts of the AMP operands: micro dimensions, the documented cells, that every
// valid layout is a bijection onto the matrix, and the errors with their order of checks.

#include "quor/codegen/storage/amp_coordinates.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quor/runtime/debug.hpp"

namespace {

using quor_codegen::mid::AmpOrder;
using quor_codegen::mid::Precision;
using quor_codegen::storage::amp_matrix_coordinates;
using quor_codegen::storage::amp_micro_dimension;
using quor_codegen::storage::Coordinates;
using quor_codegen::storage::CoordinatesResult;
using quor_codegen::storage::right_matrix_coordinates;
using quor_codegen::storage::StorageError;

constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();

// The exponent 0 matters: IgnoreTheScaleExponent selects the layouts whose precision equals f8 and
// compares them with another exponent.
const Precision f8 = Precision::F8F143{0};
const Precision f16 = Precision::F16{};
const Precision f32 = Precision::F32{};

// One layout under test: an operand role, or the right operand's block layout when empty.
struct Layout {
    // Empty selects right_matrix_coordinates, which takes no role; TransposedRight is a role and
    // goes through amp_matrix_coordinates.
    std::optional<AmpOrder> role;
    Precision precision;
};

CoordinatesResult coordinates_at(const Layout& layout, std::uint32_t rows, std::uint32_t columns,
                                 std::uint32_t linear) {
    if (layout.role) {
        return amp_matrix_coordinates(*layout.role, layout.precision, rows, columns, linear);
    }
    return right_matrix_coordinates(layout.precision, rows, columns, linear);
}

std::string describe(const Layout& layout, std::uint32_t rows, std::uint32_t columns) {
    return fmt::format("{} {} {}x{}",
                       layout.role ? quor_runtime::debug_string(*layout.role) : "right",
                       quor_runtime::debug_string(layout.precision), rows, columns);
}

// Turns a result into text, so that cells and errors are compared by the same EXPECT_EQ and a
// failure prints both readably. A plain Coordinates converts to a successful result, so expected
// cells pass through here too.
std::string outcome(const CoordinatesResult& result) {
    return result ? quor_runtime::debug_string(*result)
                  : "error " + quor_runtime::debug_string(result.error());
}

// Evaluated at compile time, so the function must stay usable in constant expressions. Three rows
// of 16 columns make a panel of 48 positions, so 50 is offset 2 of panel 1: row 0, and column 16 +
// 8 = 24, since place 2 of an Output segment is column 8.
static_assert(amp_matrix_coordinates(AmpOrder::Output, Precision::F16{}, 3, 32, 50)
              == CoordinatesResult(Coordinates{0, 24}));

TEST(MicroDimension, IsTheElementCountOf32BytesWhateverTheScaleExponent) {
    // Includes both ends of the std::int8_t range. Elements of 1, 2 and 4 bytes give 32, 16 and 8.
    for (const int scale : {-128, -1, 0, 1, 127}) {
        EXPECT_EQ(amp_micro_dimension(Precision::F8F143{static_cast<std::int8_t>(scale)}), 32u);
    }
    EXPECT_EQ(amp_micro_dimension(Precision::F16{}), 16u);
    EXPECT_EQ(amp_micro_dimension(Precision::F32{}), 8u);
}

// A rectangle of the matrix filled by consecutive positions, row by row or column by column.
struct FilledRectangle {
    Layout layout;
    std::uint32_t rows;
    std::uint32_t columns;
    // The position that lands on origin; the run covers the run_rows * run_columns positions from
    // here on.
    std::uint32_t first_position;
    Coordinates origin;
    std::uint32_t run_rows;
    std::uint32_t run_columns;
    bool row_by_row;
};

TEST(Layouts, PlaceTheDocumentedPositionsInTheirCells) {
    const Layout left_f32{AmpOrder::Left, f32};
    const Layout transposed_left_f32{AmpOrder::TransposedLeft, f32};
    const Layout right_f32{std::nullopt, f32};
    const Layout transposed_right_f32{AmpOrder::TransposedRight, f32};
    // Left with f32 on 2x16 fills 2 * 8 = 16 cells per panel, so position 16 opens the panel at
    // column 8. The transposed right operand has blocks of 16 * 8 = 128 cells and goes across
    // before it goes down: 128 starts at (0, 8) and 256 at (16, 0).
    const std::vector<FilledRectangle> runs = {
        {left_f32, 2, 16, 0, {0, 0}, 2, 8, true},
        {left_f32, 2, 16, 16, {0, 8}, 2, 8, true},
        {transposed_left_f32, 16, 2, 0, {0, 0}, 8, 2, false},
        {transposed_left_f32, 16, 2, 16, {8, 0}, 8, 2, false},
        {right_f32, 16, 16, 0, {0, 0}, 8, 16, false},
        {right_f32, 16, 16, 128, {8, 0}, 8, 16, false},
        {transposed_right_f32, 32, 16, 0, {0, 0}, 16, 8, true},
        {transposed_right_f32, 32, 16, 128, {0, 8}, 16, 8, true},
        {transposed_right_f32, 32, 16, 256, {16, 0}, 16, 8, true},
        {transposed_right_f32, 32, 16, 384, {16, 8}, 16, 8, true},
    };
    for (const FilledRectangle& run : runs) {
        SCOPED_TRACE(describe(run.layout, run.rows, run.columns));
        for (std::uint32_t r = 0; r < run.run_rows; ++r) {
            for (std::uint32_t c = 0; c < run.run_columns; ++c) {
                // Offset of the cell within its run: in a column-by-column run of 8 rows, r = 3
                // and c = 1 give 1 * 8 + 3 = 11.
                const std::uint32_t step =
                    run.row_by_row ? r * run.run_columns + c : c * run.run_rows + r;
                const Coordinates cell{run.origin.row + r, run.origin.column + c};
                EXPECT_EQ(outcome(coordinates_at(run.layout, run.rows, run.columns,
                                                 run.first_position + step)),
                          outcome(cell))
                    << "position " << run.first_position + step;
            }
        }
    }
}

TEST(Layouts, OutputInterleavesTheColumnPairsOfEachRowSegmentForEveryPrecision) {
    // Columns of a 16-wide row segment in storage order: pairs are taken in turn from its halves
    // 0-7 and 8-15. Position 18 is place 2 of row 1, hence cell (1, 8).
    const std::uint32_t segment_columns[16] = {0, 1, 8,  9,  2, 3, 10, 11,
                                               4, 5, 12, 13, 6, 7, 14, 15};
    // The segment stays 16 columns wide whatever the precision, unlike the panels of Left, which
    // follow the micro dimension.
    for (const Precision& precision : {f8, Precision{Precision::F8F143{-9}}, f16, f32}) {
        SCOPED_TRACE(quor_runtime::debug_string(precision));
        for (std::uint32_t position = 0; position < 32; ++position) {
            EXPECT_EQ(outcome(amp_matrix_coordinates(AmpOrder::Output, precision, 2, 16, position)),
                      outcome(Coordinates{position / 16, segment_columns[position % 16]}))
                << "position " << position;
        }
    }
}

struct Point {
    Layout layout;
    std::uint32_t rows;
    std::uint32_t columns;
    // May lie past the last element: positions are resolved without being checked against the
    // matrix.
    std::uint32_t linear;
    Coordinates expected;
};

TEST(Layouts, ResolveSinglePositionsIncludingThoseBeyondTheMatrix) {
    // Left with f32 and 2^29 - 1 rows has panels of 2^32 - 8 positions, so u32_max is offset 7 of
    // panel 1: row 0, column 8 + 7 = 15. The right operand with f32 on 8 rows puts 8 positions in
    // each column, so u32_max falls in row 7 of column 2^29 - 1.
    const std::vector<Point> points = {
        {{AmpOrder::Left, f16}, 3, 32, 50, {0, 18}},
        {{AmpOrder::Output, f16}, 3, 32, 50, {0, 24}},
        {{AmpOrder::Left, f32}, 2, 8, 16, {0, 8}},
        {{AmpOrder::Output, f8}, 4, 32, 127, {3, 31}},
        // The largest position, on the largest panel that fits, must not wrap around.
        {{AmpOrder::Left, f32}, (1u << 29) - 1, 8, u32_max, {0, 15}},
        {{AmpOrder::Output, f16}, 1, 16, u32_max, {0, u32_max}},
        {{std::nullopt, f32}, 8, 16, u32_max, {7, (1u << 29) - 1}},
        {{AmpOrder::TransposedRight, f32}, 16, 8, u32_max, {(1u << 29) - 1, 7}},
        // A matrix without elements still resolves positions, outside it.
        {{AmpOrder::Left, f16}, 4, 0, 5, {0, 5}},
    };
    for (const Point& point : points) {
        EXPECT_EQ(outcome(coordinates_at(point.layout, point.rows, point.columns, point.linear)),
                  outcome(point.expected))
            << describe(point.layout, point.rows, point.columns) << " position " << point.linear;
    }
}

// Six layouts for each of four precisions, 24 in all; F8F143 comes with two exponents so that the
// sweep also covers a non-zero one.
std::vector<Layout> every_layout() {
    std::vector<Layout> layouts;
    for (const Precision& precision : {f8, Precision{Precision::F8F143{77}}, f16, f32}) {
        for (const AmpOrder role :
             {AmpOrder::Left, AmpOrder::TransposedLeft, AmpOrder::TransposedRight, AmpOrder::Output,
              AmpOrder::TransposedOutput}) {
            layouts.push_back({role, precision});
        }
        layouts.push_back({std::nullopt, precision});
    }
    return layouts;
}

// Range and distinctness together prove the bijection: rows * columns positions, each inside the
// matrix and none repeated, must fill every cell.
TEST(Layouts, MapThePositionsOfEveryValidShapeOntoEveryCellExactlyOnce) {
    const std::uint32_t dimensions[] = {1, 2, 3, 8, 16, 24, 32, 48, 64, 96};
    for (const Layout& layout : every_layout()) {
        int shapes_checked = 0;
        for (const std::uint32_t rows : dimensions) {
            for (const std::uint32_t columns : dimensions) {
                // Skips shapes that the layout rejects. Probing position 0 is enough, because the
                // checks depend on the shape and not on the position, as
                // CheckDimensionsThenPanelSize confirms.
                if (!coordinates_at(layout, rows, columns, 0)) {
                    continue;
                }
                ++shapes_checked;
                std::vector<bool> seen(std::size_t{rows} * columns, false);
                std::string fault;
                // Stops at the first fault, so a broken shape gives one message and not thousands.
                for (std::uint32_t linear = 0; linear < rows * columns && fault.empty(); ++linear) {
                    const CoordinatesResult result = coordinates_at(layout, rows, columns, linear);
                    // Must come before seen is indexed: a row too large would index past its end,
                    // and a column too large could be taken for a cell of a later row.
                    if (!result || result->row >= rows || result->column >= columns) {
                        fault = fmt::format("position {} gives {}", linear, outcome(result));
                        break;
                    }
                    const std::size_t cell = std::size_t{result->row} * columns + result->column;
                    if (seen[cell]) {
                        fault = fmt::format("position {} repeats {}", linear, outcome(result));
                    }
                    seen[cell] = true;
                }
                EXPECT_EQ(fault, "") << describe(layout, rows, columns);
            }
        }
        // Every layout has several valid shapes in the grid; an empty sweep would prove nothing.
        EXPECT_GE(shapes_checked, 6) << describe(layout, 0, 0);
    }
}

TEST(Layouts, IgnoreTheScaleExponent) {
    for (const Layout& layout : every_layout()) {
        // Keeps the six layouts with exponent 0; those with exponent 77 differ from f8 and are
        // skipped as well.
        if (layout.precision != f8) {
            continue;
        }
        const Layout other_scale{layout.role, Precision::F8F143{-100}};
        // 64 is a multiple of 8, 16 and 32, so the shape is valid for every layout. The extra 100
        // positions lie past the matrix.
        for (std::uint32_t linear = 0; linear < 64 * 64 + 100; ++linear) {
            ASSERT_EQ(outcome(coordinates_at(layout, 64, 64, linear)),
                      outcome(coordinates_at(other_scale, 64, 64, linear)))
                << describe(layout, 64, 64) << " position " << linear;
        }
    }
}

// The outcome of a call for any position: an error, or none when the checks pass.
struct Check {
    Layout layout;
    std::uint32_t rows;
    std::uint32_t columns;
    std::optional<StorageError> error;
};

TEST(Layouts, CheckDimensionsThenPanelSize) {
    const StorageError left_block = StorageError::AmpBlock{AmpOrder::Left};
    const StorageError output_block = StorageError::AmpBlock{AmpOrder::Output};
    const StorageError overflow = StorageError::Overflow{};
    const StorageError invalid_view = StorageError::InvalidView{};
    const std::optional<StorageError> passes;
    // Shapes that break two rules show the order of checks. Left with f8 on 2^27 x 31 reports its
    // block error, although a panel of 2^27 * 32 = 2^32 positions would overflow too; with 32
    // columns it reports Overflow, and one row fewer passes. Output panels are 16 columns wide for
    // every precision, so their limit is 2^28 rows. The right operand passes near u32_max in both
    // dimensions, as its blocks do not grow with the matrix.
    const std::vector<Check> checks = {
        {{AmpOrder::Left, f16}, 3, 24, left_block},
        {{AmpOrder::Left, f8}, 4, 16, left_block},
        {{AmpOrder::Left, f8}, 1u << 27, 32, overflow},
        {{AmpOrder::Left, f8}, (1u << 27) - 1, 32, passes},
        {{AmpOrder::Left, f8}, 1u << 27, 31, left_block},
        {{AmpOrder::Left, f16}, 1u << 28, 16, overflow},
        {{AmpOrder::Left, f16}, (1u << 28) - 1, 16, passes},
        {{AmpOrder::Left, f16}, 1u << 28, 8, left_block},
        {{AmpOrder::Left, f32}, 1u << 29, 8, overflow},
        {{AmpOrder::Left, f32}, (1u << 29) - 1, 8, passes},
        {{AmpOrder::Left, f32}, u32_max, u32_max, left_block},
        {{AmpOrder::Output, f8}, 4, 32, passes},
        {{AmpOrder::Output, f32}, 4, 8, output_block},
        {{AmpOrder::Output, f32}, 1u << 28, 16, overflow},
        {{AmpOrder::Output, f8}, (1u << 28) - 1, 16, passes},
        {{AmpOrder::Output, f16}, 1u << 28, 17, output_block},
        {{AmpOrder::TransposedLeft, f16}, 24, 4, left_block},
        {{AmpOrder::TransposedLeft, f16}, 32, 4, passes},
        {{AmpOrder::TransposedLeft, f8}, 32, 1u << 27, overflow},
        {{AmpOrder::TransposedLeft, f8}, 31, 1u << 27, left_block},
        {{AmpOrder::TransposedOutput, f16}, 8, 16, output_block},
        {{AmpOrder::TransposedOutput, f16}, 16, 2, passes},
        {{AmpOrder::TransposedOutput, f16}, 16, 1u << 28, overflow},
        {{AmpOrder::TransposedOutput, f16}, 15, 1u << 28, output_block},
        {{AmpOrder::TransposedRight, f16}, 16, 8, invalid_view},
        {{AmpOrder::TransposedRight, f16}, 8, 16, invalid_view},
        {{AmpOrder::TransposedRight, f8}, 16, 16, invalid_view},
        {{AmpOrder::TransposedRight, f8}, 16, 32, passes},
        {{std::nullopt, f16}, 8, 16, invalid_view},
        {{std::nullopt, f16}, 16, 8, invalid_view},
        {{std::nullopt, f32}, u32_max - 7, u32_max - 15, passes},
        // A zero dimension that the layout divides by is rejected; a zero in the other one is not.
        {{AmpOrder::Left, f16}, 0, 16, left_block},
        {{AmpOrder::Left, f16}, 0, 0, left_block},
        {{AmpOrder::Left, f16}, 4, 0, passes},
        {{AmpOrder::Output, f16}, 0, 16, output_block},
        {{AmpOrder::Output, f16}, 4, 0, passes},
        {{AmpOrder::TransposedLeft, f16}, 16, 0, left_block},
        {{AmpOrder::TransposedLeft, f16}, 0, 4, passes},
        {{AmpOrder::TransposedOutput, f16}, 16, 0, output_block},
        {{AmpOrder::TransposedOutput, f16}, 0, 4, passes},
        {{AmpOrder::TransposedRight, f16}, 16, 0, invalid_view},
        {{AmpOrder::TransposedRight, f16}, 0, 16, passes},
        {{std::nullopt, f16}, 0, 16, invalid_view},
        {{std::nullopt, f16}, 16, 0, passes},
    };
    for (const Check& check : checks) {
        // A small, a middling and the largest position must give the same outcome.
        for (const std::uint32_t linear : {0u, 12345u, u32_max}) {
            const CoordinatesResult result =
                coordinates_at(check.layout, check.rows, check.columns, linear);
            // Success is reduced to a fixed word because the cell differs by position and is
            // covered by the tests above; errors are compared in full.
            const std::string expected =
                check.error ? outcome(std::unexpected(*check.error)) : "coordinates";
            EXPECT_EQ(result ? "coordinates" : outcome(result), expected)
                << describe(check.layout, check.rows, check.columns) << " position " << linear;
        }
    }
}

}  // namespace
