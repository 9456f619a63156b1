/*
 * Turns matrix coordinates and shapes into buffer positions and element counts, and reports
 * positions outside a buffer. Sums and products go through the checked helpers, so a result too
 * large for std::size_t ends the test instead of pointing at a wrong element.
 */
#include "diagnostic/index_helpers.hpp"

#include <fmt/format.h>

#include "quor/runtime/checked.hpp"
#include "quor/runtime/failure.hpp"

namespace quor_trivial_test::diagnostic {

using quor_runtime::checked_add;
using quor_runtime::checked_mul;
using quor_runtime::checked_sub;

std::size_t matrix_index(std::span<const std::uint32_t> shape, std::size_t batch, std::uint32_t row,
                         std::uint32_t column, bool transpose) {
    // With fewer than two entries the checked subtraction aborts here, before the unchecked
    // shape.size() - 1 below could wrap.
    const std::size_t rows = shape[checked_sub(shape.size(), std::size_t{2})];
    const std::size_t columns = shape[shape.size() - 1];
    // The shape describes the stored matrix, so only the coordinates swap. With shape {2, 3},
    // batch 1, row 2, column 1 and transpose, the stored element is (1, 2) and the position 6 + 3
    // + 2 = 11.
    const std::size_t stored_row = transpose ? column : row;
    const std::size_t stored_column = transpose ? row : column;
    const std::size_t batch_offset = checked_mul(checked_mul(batch, rows), columns);
    const std::size_t row_offset = checked_mul(stored_row, columns);
    return checked_add(checked_add(batch_offset, row_offset), stored_column);
}

std::size_t product(std::span<const std::uint32_t> shape) {
    std::size_t count = 1;
    for (const std::uint32_t dimension : shape) {
        count = checked_mul(count, std::size_t{dimension});
    }
    return count;
}

// element_at passes its caller's location as `where`, so the failure names the indexing code, not
// this helper.
void index_out_of_bounds(std::size_t length, std::size_t position, std::source_location where) {
    quor_runtime::fail(
        fmt::format("index out of bounds: the len is {} but the index is {}", length, position),
        where);
}

}  // namespace quor_trivial_test::diagnostic
