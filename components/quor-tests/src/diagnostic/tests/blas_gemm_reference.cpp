// Built with -ffp-contract=off: the scalar reference must round every product and every sum.
#include "diagnostic/tests/blas_gemm_reference.hpp"

#include <bit>
#include <cmath>

namespace quor_trivial_test::diagnostic::tests {
namespace {

constexpr float tolerance = 2.0e-5f;
// Pins the exact bit pattern, so a changed literal or a different rounding of it stops the build.
static_assert(std::bit_cast<std::uint32_t>(tolerance) == 0x37A7C5AC,
              "the tolerance is the float nearest to 2.0e-5");

}  // namespace

float scalar_product_element(std::span<const float> left, std::span<const std::uint32_t> left_shape,
                             bool transpose_left, std::span<const float> right,
                             std::span<const std::uint32_t> right_shape, bool transpose_right,
                             std::uint32_t row, std::uint32_t column, std::uint32_t inner) {
    // Negative zero is the neutral start: -0.0f + -0.0f stays -0.0f, while a start of +0.0f would
    // lose the sign. With `inner` 0 it is also the result.
    float sum = -0.0f;
    for (std::uint32_t k = 0; k < inner; ++k) {
        // A separate float for the product keeps its rounding apart from that of the sum.
        const float term =
            element_at(left, matrix_index(left_shape, 0, row, k, transpose_left))
            * element_at(right, matrix_index(right_shape, 0, k, column, transpose_right));
        sum += term;
    }
    return sum;
}

bool within_tolerance(float observed, float scalar) {
    // Comparisons with NaN are false, so a NaN on either side fails, as do two equal infinities,
    // whose difference is NaN.
    return std::abs(observed - scalar) <= tolerance;
}

}  // namespace quor_trivial_test::diagnostic::tests
