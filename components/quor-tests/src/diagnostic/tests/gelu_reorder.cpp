/*
 * Runs the reorder check against amp_matrix_coordinates and adapts its result to the harness's
 * TestOutcome, so a coordinate error reaches the harness as a returned value.
 */
#include "quor-codegen/src/storage/amp_coordinates.hpp"
#include "quor-harness/src/result_adaptor.hpp"
#include "quor-tests/src/diagnostic/tests.hpp"
#include "quor-tests/src/diagnostic/tests/gelu_reorder_body.hpp"

namespace quor_trivial_test::diagnostic::tests {

quor_harness::TestOutcome randomized_gelu_reorder_preserves_logical_coordinates() {
    return quor_harness::adapt_result(
        check_gelu_reorder(&quor_codegen::storage::amp_matrix_coordinates));
}

}  // namespace quor_trivial_test::diagnostic::tests
