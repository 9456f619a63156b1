#pragma once
// Registries of many numbered tests that all run one function, "bench::t00000", "bench::t00001",
// ... in byte-wise order, built while the program runs: for benchmarks of the harness over many
// tests.

#include <cstddef>

#include "quor/harness/registry.hpp"
#include "quor/harness/testing/generated_registry.hpp"

namespace quor_harness_testing {

// `count` tests (at most 100,000: five digits) named by their number, each running `function`.
[[nodiscard]] GeneratedRegistry numbered_registry(std::size_t count,
                                                  quor_harness::TestFunction function);

}  // namespace quor_harness_testing
