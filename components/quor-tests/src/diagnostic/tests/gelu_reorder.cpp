#include "quor-tests/src/diagnostic/tests.hpp"

namespace quor_trivial_test::diagnostic::tests {

// Placeholder until the test is written.
quor_harness::TestOutcome randomized_gelu_reorder_preserves_logical_coordinates() {
    return std::unexpected(std::string("not written yet"));
}

}  // namespace quor_trivial_test::diagnostic::tests
