/*
 * Turns a BlockMajorOrder into text by visiting its variant. Both alternatives pass their name and
 * block sizes to one shared formatter, which keeps their field layout the same.
 */
#include "quor/codegen/mid/block_major_order.hpp"

#include <string_view>

#include <fmt/format.h>

namespace quor_codegen::mid {
namespace {

std::string render_block_shape(std::string_view variant, std::uint16_t row_block,
                               std::uint16_t column_block) {
    // Doubled braces are fmt's escape for literal ones: Matrix with 16 and 32 gives Matrix {
    // row_block: 16, column_block: 32 }.
    return fmt::format("{} {{ row_block: {}, column_block: {} }}", variant, row_block,
                       column_block);
}

}  // namespace

std::string debug_rendering(const BlockMajorOrder& order) {
    struct Render {
        std::string operator()(const BlockMajorOrder::Matrix& m) const {
            return render_block_shape("Matrix", m.row_block, m.column_block);
        }
        std::string operator()(const BlockMajorOrder::TransposedMatrix& m) const {
            return render_block_shape("TransposedMatrix", m.row_block, m.column_block);
        }
    };
    return std::visit(Render{}, order.value);
}

}  // namespace quor_codegen::mid
