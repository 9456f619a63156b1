#pragma once
// The harness's entries.

#include "quor/harness/registry.hpp"
#include "quor/harness/run_harness.hpp"

namespace quor_harness {

// A program's whole `main`: the process start (quor_runtime::start, which keeps the command line),
// then the harness over every test registered in the program (registered_tests()). Ends the
// process with status 0 or 101.
[[noreturn]] void test_main(int argc, char** argv);

// From the root given to quor_runtime::start: reads the command line that the start kept,
// selects, runs and reports the tests of `registry`, and ends the process with status 0 or 101.
// Without the process start it runs nothing: one error line and status 101.
[[noreturn]] void test_main_static(Registry registry);

// The same with other limits (the harness's own process-level tests shorten them).
[[noreturn]] void test_main_static_with_limits(Registry registry, const HarnessLimits& limits);

}  // namespace quor_harness
