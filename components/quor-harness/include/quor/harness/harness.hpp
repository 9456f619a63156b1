#pragma once
// The harness's entry: reads the command line (from the runtime's process start), selects, runs
// and reports the tests of `registry`, and ends the process with status 0 or 101.

#include "quor/harness/registry.hpp"
#include "quor/harness/run_harness.hpp"

namespace quor_harness {

[[noreturn]] void test_main_static(Registry registry);

// The same with other limits (the harness's own process-level tests shorten them).
[[noreturn]] void test_main_static_with_limits(Registry registry, const HarnessLimits& limits);

}  // namespace quor_harness
