#pragma once
// Threads of tests that the runner stopped waiting for (a test still running past its time
// limit): a thread cannot be stopped from outside, so it is kept, with the memory it runs on,
// for as long as the process lives; never joined, never unmapped.

#include "quor/runtime/thread.hpp"
#include "run/stack_pool.hpp"

namespace quor_harness {

void leave_running(quor_runtime::Thread thread, OwnedWorkerMemory memory);

}  // namespace quor_harness
