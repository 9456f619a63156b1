#pragma once
// Test entry functions of the `diagnostic::tests` module.

#include "quor-harness/src/test_entry.hpp"

namespace quor_trivial_test::diagnostic::tests {

quor_harness::TestOutcome randomized_blas_gemm_matches_scalar_reference();
quor_harness::TestOutcome randomized_gelu_reorder_preserves_logical_coordinates();

}  // namespace quor_trivial_test::diagnostic::tests
