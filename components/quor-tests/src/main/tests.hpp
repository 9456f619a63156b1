#pragma once
// Test entry functions of the suite root's `tests` module.

#include "quor-harness/src/test_entry.hpp"

namespace quor_trivial_test::tests {

quor_harness::TestOutcome randomized_binding_values_follow_logical_slice_order();

}  // namespace quor_trivial_test::tests
