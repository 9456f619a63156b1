/*
 * Multiplies single-precision matrices through cblas_sgemm and words the errors for operands that
 * do not fit. host_sgemm hands the routine and its own arguments, in the same order, to
 * host_sgemm_through, while operand_error turns a fault and the side it concerns into an error
 * value.
 */
#include "quor/tests/diagnostic/host_sgemm.hpp"

#include <utility>

namespace quor_trivial_test::diagnostic {
namespace {

std::string_view operand_name(Operand operand) {
    switch (operand) {
        case Operand::Left: return "left";
        case Operand::Right: return "right";
    }
    // An Operand without a case above would reach this line, which is undefined behaviour, so a
    // new enumerator needs its own case.
    std::unreachable();
}

}  // namespace

std::unexpected<quor_runtime::Error> operand_error(Operand operand, OperandFault fault) {
    switch (fault) {
        case OperandFault::StrideTooSmall:
            return quor_runtime::fail_with("host GEMM {} operand stride is too small",
                                           operand_name(operand));
        case OperandFault::TooShort:
            return quor_runtime::fail_with("host GEMM {} operand is too short",
                                           operand_name(operand));
    }
    std::unreachable();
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
