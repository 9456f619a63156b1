#pragma once
// Which element of the logical matrix an AMP operand stores at a given storage position.
//
// For an operand of rows x columns elements, with inner = amp_micro_dimension(precision):
//   Left             panels of rows x inner, left to right, each stored row by row.
//   Output           panels of rows x 16, left to right, each stored row by row; inside every
//                    16-column row segment the eight column pairs are stored in the order
//                    0, 4, 1, 5, 2, 6, 3, 7, the two elements of a pair in their own order.
//                    The precision plays no part.
//   TransposedLeft   the Left layout of the transposed matrix, coordinates exchanged.
//   TransposedOutput the Output layout of the transposed matrix, coordinates exchanged.
//   TransposedRight  right_matrix_coordinates of the transposed matrix, coordinates exchanged.
//   right_matrix_coordinates: blocks of inner x 16, down the rows first and then on to the next
//                    16 columns, each stored column by column.
// A transposed role reports the errors of the layout it delegates to, so TransposedLeft names
// Left and TransposedOutput names Output.
//
// Dimensions are checked first, then the size of one panel:
//   - a dimension that is not a multiple of its panel width or block side: AmpBlock (naming
//     Left or Output) for the panel layouts, InvalidView for the right layout;
//   - a zero dimension that the layout divides by (the rows of Left, Output and the right
//     layout; the columns of the transposed roles) is rejected the same way: a panel of zero
//     rows does not fit the block shape (AmpBlock), and a right layout of no blocks is not a
//     valid view (InvalidView). A zero in the other dimension is harmless;
//   - one panel of more elements than u32 holds: Overflow. The whole matrix may be larger; its
//     positions beyond the u32 range are then simply not addressable.
// The position is not compared with the element count: positions beyond it resolve to
// coordinates outside the matrix, as if further panels followed. Once the checks have passed no
// step can overflow, for any position.

#include <cstdint>
#include <expected>
#include <limits>
#include <variant>

#include "quor/codegen/mid/amp_order.hpp"
#include "quor/codegen/mid/precision.hpp"
#include "quor/codegen/storage/coordinates.hpp"
#include "quor/codegen/storage/storage_error.hpp"

namespace quor_codegen::storage {

using CoordinatesResult = std::expected<Coordinates, StorageError>;

// Elements of the precision that fill 32 bytes: the panel width of the Left layout and the block
// height of the right layout.
[[nodiscard]] constexpr std::uint32_t amp_micro_dimension(mid::Precision precision) {
    struct MicroDimension {
        constexpr std::uint32_t operator()(mid::Precision::F8F143) const { return 32; }
        constexpr std::uint32_t operator()(mid::Precision::F16) const { return 16; }
        constexpr std::uint32_t operator()(mid::Precision::F32) const { return 8; }
    };
    return std::visit(MicroDimension{}, precision.value);
}

namespace layout {

// Width of an Output panel and of a right-layout block, whatever the precision.
inline constexpr std::uint32_t sixteen_columns = 16;

// Whether a panel of rows x width elements can be numbered in u32.
[[nodiscard]] constexpr bool panel_fits_u32(std::uint32_t rows, std::uint32_t width) {
    return std::uint64_t{rows} * width <= std::numeric_limits<std::uint32_t>::max();
}

[[nodiscard]] constexpr CoordinatesResult exchanged(const CoordinatesResult& result) {
    if (!result) {
        return result;
    }
    return Coordinates{.row = result->column, .column = result->row};
}

// Left and Output check and split their panels alike, but each is written out in full: through
// a shared helper that returns an intermediate std::expected, g++ no longer folds the call, and
// it costs ten times as much (bench-amp-coordinates).
[[nodiscard]] constexpr CoordinatesResult left(mid::Precision precision, std::uint32_t rows,
                                               std::uint32_t columns, std::uint32_t linear) {
    const std::uint32_t inner = amp_micro_dimension(precision);
    if (rows == 0 || columns % inner != 0) {
        return std::unexpected(StorageError::AmpBlock{.role = mid::AmpOrder::Left});
    }
    if (!panel_fits_u32(rows, inner)) {
        return std::unexpected(StorageError::Overflow{});
    }
    const std::uint32_t panel_elements = rows * inner;
    const std::uint32_t panel = linear / panel_elements;
    const std::uint32_t offset = linear % panel_elements;
    return Coordinates{.row = offset / inner, .column = panel * inner + offset % inner};
}

[[nodiscard]] constexpr CoordinatesResult output(std::uint32_t rows, std::uint32_t columns,
                                                 std::uint32_t linear) {
    if (rows == 0 || columns % sixteen_columns != 0) {
        return std::unexpected(StorageError::AmpBlock{.role = mid::AmpOrder::Output});
    }
    if (!panel_fits_u32(rows, sixteen_columns)) {
        return std::unexpected(StorageError::Overflow{});
    }
    const std::uint32_t panel_elements = rows * sixteen_columns;
    const std::uint32_t panel = linear / panel_elements;
    const std::uint32_t offset = linear % panel_elements;
    const std::uint32_t physical_column = offset % sixteen_columns;
    const std::uint32_t physical_pair = physical_column / 2;
    // Slot 0..7 of a row segment holds logical pair 0, 4, 1, 5, 2, 6, 3, 7.
    const std::uint32_t logical_pair = (physical_pair % 2) * 4 + physical_pair / 2;
    return Coordinates{
        .row = offset / sixteen_columns,
        .column = panel * sixteen_columns + logical_pair * 2 + physical_column % 2,
    };
}

}  // namespace layout

// The (row, column) stored at `linear` in the right operand's block layout of a rows x columns
// matrix.
[[nodiscard]] constexpr CoordinatesResult right_matrix_coordinates(mid::Precision precision,
                                                                   std::uint32_t rows,
                                                                   std::uint32_t columns,
                                                                   std::uint32_t linear) {
    const std::uint32_t inner = amp_micro_dimension(precision);
    if (rows == 0 || rows % inner != 0 || columns % layout::sixteen_columns != 0) {
        return std::unexpected(StorageError::InvalidView{});
    }
    const std::uint32_t block_elements = inner * layout::sixteen_columns;
    const std::uint32_t block = linear / block_elements;
    const std::uint32_t offset = linear % block_elements;
    const std::uint32_t inner_groups = rows / inner;
    const std::uint32_t column_group = block / inner_groups;
    const std::uint32_t inner_group = block % inner_groups;
    return Coordinates{
        .row = inner_group * inner + offset % inner,
        .column = column_group * layout::sixteen_columns + offset / inner,
    };
}

// The (row, column) of the rows x columns operand that the operand of `role` stores at `linear`.
[[nodiscard]] constexpr CoordinatesResult amp_matrix_coordinates(mid::AmpOrder role,
                                                                 mid::Precision precision,
                                                                 std::uint32_t rows,
                                                                 std::uint32_t columns,
                                                                 std::uint32_t linear) {
    switch (role) {
        case mid::AmpOrder::Left: return layout::left(precision, rows, columns, linear);
        case mid::AmpOrder::TransposedLeft:
            return layout::exchanged(layout::left(precision, columns, rows, linear));
        case mid::AmpOrder::TransposedRight:
            return layout::exchanged(right_matrix_coordinates(precision, columns, rows, linear));
        case mid::AmpOrder::Output: return layout::output(rows, columns, linear);
        case mid::AmpOrder::TransposedOutput:
            return layout::exchanged(layout::output(columns, rows, linear));
    }
    // Only reachable through a role cast from outside the enumeration.
    return std::unexpected(StorageError::InvalidView{});
}

}  // namespace quor_codegen::storage
