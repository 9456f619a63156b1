#include "quor-tests/src/diagnostic/tests.hpp"

namespace quor_trivial_test::diagnostic::tests {

// Placeholder until the test is written.
quor_harness::TestOutcome randomized_blas_gemm_matches_scalar_reference() {
    return std::unexpected(std::string("not written yet"));
}

}  // namespace quor_trivial_test::diagnostic::tests
