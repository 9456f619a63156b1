#pragma once
// The property behind diagnostic::tests::randomized_blas_gemm_matches_scalar_reference, written
// against any GEMM with host_sgemm's parameters so that it can also be run against faulty ones.
//
// Each case draws rows 1..16, inner 1..24, columns 1..16, then whether each operand is stored
// transposed, then every left value before every right value (each uniform in [-0.5, 0.5)). The
// GEMM's product must match a plain scalar reference element by element within an absolute
// 2.0e-5; the first element out of tolerance (NaN included) aborts the test.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "diagnostic/index_helpers.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/case_generator.hpp"
#include "quor/runtime/checked.hpp"
#include "quor/runtime/context.hpp"
#include "quor/runtime/error.hpp"

namespace quor_trivial_test::diagnostic::tests {

// The ASCII codes of "BLASGEMM", most significant byte first.
inline constexpr std::uint64_t blas_gemm_seed = 0x424C415347454D4D;
inline constexpr int blas_gemm_cases = 256;

// Element (row, column) of L × R summed in plain single precision: the terms in ascending order
// of k, each product and each sum rounded to float, starting from -0.0f, no fused multiply-add.
// Operand positions come from matrix_index and are checked against the buffers' lengths.
[[nodiscard]] float scalar_product_element(std::span<const float> left,
                                           std::span<const std::uint32_t> left_shape,
                                           bool transpose_left, std::span<const float> right,
                                           std::span<const std::uint32_t> right_shape,
                                           bool transpose_right, std::uint32_t row,
                                           std::uint32_t column, std::uint32_t inner);

// |observed - scalar| <= 2.0e-5, computed and compared in single precision; a NaN difference
// is out of tolerance.
[[nodiscard]] bool within_tolerance(float observed, float scalar);

template <class Gemm>
[[nodiscard]] quor_runtime::Result<void> blas_gemm_matches_scalar_reference(Gemm&& gemm) {
    using quor_runtime::checked_add;
    using quor_runtime::checked_mul;
    quor_runtime::CaseGenerator random(blas_gemm_seed);
    for (int case_number = 0; case_number < blas_gemm_cases; ++case_number) {
        const std::uint32_t rows = random.u32_inclusive(1, 16);
        const std::uint32_t inner = random.u32_inclusive(1, 24);
        const std::uint32_t columns = random.u32_inclusive(1, 16);
        const bool transpose_left = random.boolean();
        const bool transpose_right = random.boolean();
        const std::array<std::uint32_t, 2> left_shape =
            transpose_left ? std::array{inner, rows} : std::array{rows, inner};
        const std::array<std::uint32_t, 2> right_shape =
            transpose_right ? std::array{columns, inner} : std::array{inner, columns};
        QUOR_CONTEXT(
            "case {} of {}: rows {}, inner {}, columns {}, transpose_left {}, "
            "transpose_right {}",
            case_number, blas_gemm_cases, rows, inner, columns, transpose_left, transpose_right);

        std::vector<float> left(product(left_shape));
        for (float& value : left) {
            value = random.unit_f32() - 0.5f;
        }
        std::vector<float> right(product(right_shape));
        for (float& value : right) {
            value = random.unit_f32() - 0.5f;
        }
        std::vector<float> accelerated(checked_mul(std::size_t{rows}, std::size_t{columns}), 0.0f);

        quor_runtime::Result<void> multiplied =
            std::invoke(gemm, std::span<const float>(left), std::span<const float>(right),
                        std::span<float>(accelerated), rows, columns, inner, left_shape.back(),
                        right_shape.back(), transpose_left, transpose_right);
        if (!multiplied) {
            return multiplied;
        }

        for (std::uint32_t row = 0; row < rows; ++row) {
            for (std::uint32_t column = 0; column < columns; ++column) {
                const float scalar =
                    scalar_product_element(left, left_shape, transpose_left, right, right_shape,
                                           transpose_right, row, column, inner);
                const std::size_t position = checked_add(checked_mul(row, columns), column);
                const float observed = element_at(std::span<const float>(accelerated), position);
                QUOR_CONTEXT("element ({}, {}): observed {}, scalar {}", row, column, observed,
                             scalar);
                quor_runtime::assert_that(within_tolerance(observed, scalar),
                                          "(observed - scalar).abs() <= 2.0e-5");
            }
        }
    }
    return {};
}

}  // namespace quor_trivial_test::diagnostic::tests
