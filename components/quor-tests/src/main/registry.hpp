#pragma once
// The suite's tests: those of the program under the suite's root namespace, `quor_trivial_test`,
// in byte-wise order of their full names.

#include "quor/harness/registry.hpp"

namespace quor_trivial_test {

[[nodiscard]] quor_harness::Registry registry();

}  // namespace quor_trivial_test
