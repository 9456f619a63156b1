#include "quor-tests/src/diagnostic/host_sgemm.hpp"

#include <utility>

namespace quor_trivial_test::diagnostic {
namespace {

std::string_view operand_name(Operand operand) {
    switch (operand) {
        case Operand::Left:
            return "left";
        case Operand::Right:
            return "right";
    }
    std::unreachable();
}

}  // namespace

quor_runtime::Result<void> check_operand_stride(Operand operand, std::uint32_t stored_columns,
                                                std::uint32_t stride) {
    if (stride < stored_columns || stride == 0) {
        return quor_runtime::fail_with("host GEMM {} operand stride is too small",
                                       operand_name(operand));
    }
    return {};
}

quor_runtime::Result<void> check_operand_length(Operand operand, std::size_t length,
                                                std::uint32_t stored_rows,
                                                std::uint32_t stored_columns,
                                                std::uint32_t stride) {
    // Below 2^64 for any u32 counts and stride.
    const std::size_t read = stored_rows == 0 || stored_columns == 0
                                 ? 0
                                 : std::size_t{stored_rows - 1} * stride + stored_columns;
    if (length < read) {
        return quor_runtime::fail_with("host GEMM {} operand is too short", operand_name(operand));
    }
    return {};
}

quor_runtime::Result<void> host_sgemm(std::span<const float> left, std::span<const float> right,
                                      std::span<float> output, std::uint32_t rows,
                                      std::uint32_t columns, std::uint32_t inner,
                                      std::uint32_t left_stride, std::uint32_t right_stride,
                                      bool transpose_left, bool transpose_right) {
    return host_sgemm_through(cblas_sgemm, left, right, output, rows, columns, inner, left_stride,
                              right_stride, transpose_left, transpose_right);
}

}  // namespace quor_trivial_test::diagnostic
