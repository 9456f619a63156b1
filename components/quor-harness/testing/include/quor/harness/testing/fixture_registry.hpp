#pragma once
// A registry of small tests that pass, fail and print in every way the harness must handle.

#include "quor/harness/registry.hpp"

namespace quor_harness_fixture {

[[nodiscard]] quor_harness::Registry fixture_registry();

// How long fixture::slow runs.
inline constexpr int slow_test_milliseconds = 1500;

}  // namespace quor_harness_fixture
