#pragma once
// The BLAS GEMM reference test over host_sgemm (the property is in blas_gemm_reference.hpp).

#include "diagnostic/tests/blas_gemm_reference.hpp"
#include "quor/harness/registration.hpp"
#include "quor/tests/diagnostic/host_sgemm.hpp"

namespace quor_trivial_test::diagnostic::tests {

QUOR_TEST(randomized_blas_gemm_matches_scalar_reference) {
    return blas_gemm_matches_scalar_reference(host_sgemm);
}

}  // namespace quor_trivial_test::diagnostic::tests
