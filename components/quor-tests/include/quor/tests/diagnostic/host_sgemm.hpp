#pragma once
// The host's single-precision matrix product: output = L × R, where L is rows × inner and R is
// inner × columns, each operand optionally stored transposed, the output dense and row-major.
// The whole product is one call of the BLAS library's cblas_sgemm.

#include <cblas.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quor/runtime/error.hpp"

namespace quor_trivial_test::diagnostic {

static_assert(sizeof(blasint) == sizeof(std::int32_t),
              "the BLAS library must be used through its 32-bit-integer interface");

inline constexpr std::string_view output_dimensions_message =
    "host GEMM output dimensions are inconsistent";

enum class Operand { Left, Right };
enum class OperandFault { StrideTooSmall, TooShort };

// The stride must reach past the stored columns and be at least 1, as the library demands.
[[nodiscard]] constexpr bool stride_fits(std::uint32_t stored_columns, std::uint32_t stride) {
    return stride >= stored_columns && stride != 0;
}

// The buffer must hold every element that the library reads: (stored rows - 1) × stride +
// stored columns, or nothing when either stored count is 0 (below 2^64 for any u32 values).
[[nodiscard]] constexpr bool length_fits(std::size_t length, std::uint32_t stored_rows,
                                         std::uint32_t stored_columns, std::uint32_t stride) {
    return stored_rows == 0 || stored_columns == 0
           || length >= std::size_t{stored_rows - 1} * stride + stored_columns;
}

// "host GEMM left operand stride is too small", "host GEMM right operand is too short", ...
[[nodiscard]] std::unexpected<quor_runtime::Error> operand_error(Operand operand,
                                                                 OperandFault fault);

// Stored as given: the left buffer holds L (rows × inner, row stride left_stride), or its
// transpose (inner × rows) when transpose_left is set; the right buffer likewise holds R
// (inner × columns) or its transpose (columns × inner) with row stride right_stride. The
// output must hold exactly rows × columns elements; its former content plays no part. Each
// stride must be at least its operand's stored column count (and at least 1), and each operand
// must hold every element of its stored matrix. On an error the output is left as it was and
// the library is not called.
[[nodiscard]] quor_runtime::Result<void> host_sgemm(
    std::span<const float> left, std::span<const float> right, std::span<float> output,
    std::uint32_t rows, std::uint32_t columns, std::uint32_t inner, std::uint32_t left_stride,
    std::uint32_t right_stride, bool transpose_left, bool transpose_right);

// host_sgemm with the library call handed in: `sgemm` receives exactly the arguments that
// cblas_sgemm would, once, and only when the dimensions are acceptable.
template <class Sgemm>
[[nodiscard]] quor_runtime::Result<void> host_sgemm_through(
    Sgemm&& sgemm, std::span<const float> left, std::span<const float> right,
    std::span<float> output, std::uint32_t rows, std::uint32_t columns, std::uint32_t inner,
    std::uint32_t left_stride, std::uint32_t right_stride, bool transpose_left,
    bool transpose_right) {
    // In this order: the order decides which error a caller sees when several values are bad.
    const std::array<std::uint32_t, 5> dimensions{rows, columns, inner, left_stride, right_stride};
    std::array<blasint, 5> narrowed{};
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
        auto value = quor_runtime::narrow<blasint>(dimensions[i]);
        if (!value) {
            return std::unexpected(std::move(value).error());
        }
        narrowed[i] = *value;
    }
    const auto [m, n, k, lda, ldb] = narrowed;
    // Both factors are below 2^31 now, so the product fits a size.
    if (output.size() != std::size_t{rows} * std::size_t{columns}) {
        return quor_runtime::fail_with(std::string(output_dimensions_message));
    }
    const std::uint32_t left_rows = transpose_left ? inner : rows;
    const std::uint32_t left_columns = transpose_left ? rows : inner;
    const std::uint32_t right_rows = transpose_right ? columns : inner;
    const std::uint32_t right_columns = transpose_right ? inner : columns;
    // Strides (the shapes) before lengths, left before right.
    if (!stride_fits(left_columns, left_stride)) {
        return operand_error(Operand::Left, OperandFault::StrideTooSmall);
    }
    if (!stride_fits(right_columns, right_stride)) {
        return operand_error(Operand::Right, OperandFault::StrideTooSmall);
    }
    if (!length_fits(left.size(), left_rows, left_columns, left_stride)) {
        return operand_error(Operand::Left, OperandFault::TooShort);
    }
    if (!length_fits(right.size(), right_rows, right_columns, right_stride)) {
        return operand_error(Operand::Right, OperandFault::TooShort);
    }
    std::invoke(std::forward<Sgemm>(sgemm), CblasRowMajor,
                transpose_left ? CblasTrans : CblasNoTrans,
                transpose_right ? CblasTrans : CblasNoTrans, m, n, k, 1.0f, left.data(), lda,
                right.data(), ldb, 0.0f, output.data(), n);
    return {};
}

}  // namespace quor_trivial_test::diagnostic
