#pragma once
// A registry of tests that end their process in every way a test can: a crash, an abort, an
// exit with either status, a quick_exit, an exit from a thread the test started, a stack
// overflow, a stray exception, a thread left printing, a test that sleeps past a time limit, one
// that never returns, one that exits once another test runs, one that puts /dev/null on
// descriptors 1 and 2; beside a test that passes and one that fails.

#include "quor/harness/registry.hpp"

namespace quor_harness_fault {

[[nodiscard]] quor_harness::Registry fault_registry();

// Tests that end the process where only a handler sees it (a crash or an exception on a thread
// that a test started, SIGTERM, SIGPIPE once a test has put back its default action), or that
// take from the harness what it keeps for itself (a forked child that exits, a change of working
// directory, descriptors closed and reused); beside a test that fails. A registry of their own,
// so that the fault registry's reports stay as they are.
[[nodiscard]] quor_harness::Registry abrupt_end_registry();

// Tests of the ways a test's own process begins and ends: one that calls _exit(0), one that
// leaves a process it forked holding its output, one that tells whether its process was forked
// from the one that started the program, one that shows its process ids and waits; and tests
// with time limits of their own, below and above a run's limit of 3 seconds, beside one held to
// the run's.
[[nodiscard]] quor_harness::Registry isolation_registry();

// A test that hangs, and a property whose case hangs in a process of its own, each once it has
// written a line straight to descriptor 1.
[[nodiscard]] quor_harness::Registry lifetime_registry();

// Tests that, with the fork server and two threads, kill the server: one whose process has
// reported and ended by then, the one that kills it, and one that starts once it is gone.
[[nodiscard]] quor_harness::Registry server_loss_registry();

// How long fault::sleeps_past_limit sleeps.
inline constexpr int sleep_seconds = 30;

}  // namespace quor_harness_fault
