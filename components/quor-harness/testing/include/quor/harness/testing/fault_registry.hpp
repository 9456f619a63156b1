#pragma once
// A registry of tests that end their process in every way a test can: a crash, an abort, an
// exit with either status, a quick_exit, an exit from a thread the test started, a stack
// overflow, a stray exception, a thread left printing, a test that sleeps past a time limit, one
// that never returns, one that exits once another test runs, one that puts /dev/null on
// descriptors 1 and 2; beside a test that passes and one that fails.

#include "quor/harness/registry.hpp"

namespace quor_harness_fault {

[[nodiscard]] quor_harness::Registry fault_registry();

// How long fault::sleeps_past_limit sleeps.
inline constexpr int sleep_seconds = 30;

}  // namespace quor_harness_fault
