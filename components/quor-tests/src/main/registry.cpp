#include "main/registry.hpp"

#include "diagnostic/tests/blas_gemm.hpp"
#include "diagnostic/tests/gelu_reorder.hpp"
#include "main/tests/binding_slice_order.hpp"
#include "quor/harness/registration.hpp"

namespace quor_trivial_test {
namespace {

// Every test of the suite, in any order: the builder sorts them by name.
constexpr auto entries = quor_harness::make_registry(
    &diagnostic::tests::randomized_blas_gemm_matches_scalar_reference_entry,
    &diagnostic::tests::randomized_gelu_reorder_preserves_logical_coordinates_entry,
    &tests::randomized_binding_values_follow_logical_slice_order_entry);

}  // namespace

quor_harness::Registry registry() {
    return entries;
}

}  // namespace quor_trivial_test
