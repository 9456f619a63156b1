#include "quor-tests/src/main/registry.hpp"

#include <array>

#include "quor-tests/src/diagnostic/tests.hpp"
#include "quor-tests/src/main/tests.hpp"

namespace quor_trivial_test {
namespace {

using quor_harness::TestEntry;

// Positions are those of each test function's name in its source file.
constexpr TestEntry blas_gemm_entry{
    .name = "diagnostic::tests::randomized_blas_gemm_matches_scalar_reference",
    .source_path = "components/quor-tests/src/diagnostic/tests/blas_gemm_reference.cpp",
    .start_line = 39, .start_col = 27, .end_line = 39, .end_col = 72,
    .function = &diagnostic::tests::randomized_blas_gemm_matches_scalar_reference,
};

constexpr TestEntry gelu_reorder_entry{
    .name = "diagnostic::tests::randomized_gelu_reorder_preserves_logical_coordinates",
    .source_path = "components/quor-tests/src/diagnostic/tests/gelu_reorder.cpp",
    .start_line = 8, .start_col = 27, .end_line = 8, .end_col = 80,
    .function = &diagnostic::tests::randomized_gelu_reorder_preserves_logical_coordinates,
};

constexpr TestEntry binding_slice_order_entry{
    .name = "tests::randomized_binding_values_follow_logical_slice_order",
    .source_path = "components/quor-tests/src/main/tests/binding_slice_order.cpp",
    .start_line = 11, .start_col = 27, .end_line = 11, .end_col = 79,
    .function = &tests::randomized_binding_values_follow_logical_slice_order,
};

constexpr std::array<const TestEntry*, 3> entries{
    &blas_gemm_entry,
    &gelu_reorder_entry,
    &binding_slice_order_entry,
};
static_assert(quor_harness::is_sorted_by_name(entries),
              "the registry must be in byte-wise order of full names");

}  // namespace

quor_harness::Registry registry() {
    return entries;
}

}  // namespace quor_trivial_test
