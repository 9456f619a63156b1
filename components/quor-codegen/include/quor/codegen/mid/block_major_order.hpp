#pragma once
// A block-major storage order with its block shape of row_block x column_block elements;
// TransposedMatrix stores the transpose of the matrix.

#include <cstdint>
#include <string>
#include <variant>

namespace quor_codegen::mid {

struct BlockMajorOrder {
    struct Matrix {
        std::uint16_t row_block = 0;
        std::uint16_t column_block = 0;
        friend constexpr bool operator==(const Matrix&, const Matrix&) = default;
    };
    struct TransposedMatrix {
        std::uint16_t row_block = 0;
        std::uint16_t column_block = 0;
        friend constexpr bool operator==(const TransposedMatrix&,
                                         const TransposedMatrix&) = default;
    };

    constexpr BlockMajorOrder(Matrix matrix) : value(matrix) {}
    constexpr BlockMajorOrder(TransposedMatrix matrix) : value(matrix) {}

    std::variant<Matrix, TransposedMatrix> value;

    friend constexpr bool operator==(const BlockMajorOrder&, const BlockMajorOrder&) = default;
};

// "Matrix { row_block: 16, column_block: 32 }"
[[nodiscard]] std::string debug_rendering(const BlockMajorOrder& order);

}  // namespace quor_codegen::mid
