#include "quor-tests/src/main/tests.hpp"

namespace quor_trivial_test::tests {

// Placeholder until the test is written.
quor_harness::TestOutcome randomized_binding_values_follow_logical_slice_order() {
    return std::unexpected(std::string("not written yet"));
}

}  // namespace quor_trivial_test::tests
