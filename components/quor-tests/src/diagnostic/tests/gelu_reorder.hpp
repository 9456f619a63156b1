#pragma once
// The GELU reorder coordinate test over the real AMP layouts (the property is in
// gelu_reorder_body.hpp).

#include "diagnostic/tests/gelu_reorder_body.hpp"
#include "quor/codegen/storage/amp_coordinates.hpp"
#include "quor/harness/registration.hpp"

namespace quor_trivial_test::diagnostic::tests {

QUOR_TEST(randomized_gelu_reorder_preserves_logical_coordinates) {
    return check_gelu_reorder(&quor_codegen::storage::amp_matrix_coordinates);
}

}  // namespace quor_trivial_test::diagnostic::tests
