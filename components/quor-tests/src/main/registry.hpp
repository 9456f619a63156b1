#pragma once
// The suite's test registry: constant, sorted byte-wise by full name at compile time.

#include "quor/harness/registry.hpp"

namespace quor_trivial_test {

[[nodiscard]] quor_harness::Registry registry();

}  // namespace quor_trivial_test
