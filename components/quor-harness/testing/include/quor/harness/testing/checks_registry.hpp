#pragma once
// A registry of small tests of the checks a test makes: comparisons that hold and fail, failures
// recorded and fatal, context under failures, and tests that skip themselves.

#include "quor/harness/registry.hpp"

namespace quor_harness_checks {

[[nodiscard]] quor_harness::Registry checks_registry();

}  // namespace quor_harness_checks
