/*
 * Defines the calling thread's state, initialized at compile time.
 */
#include "thread_state.hpp"

namespace quor_runtime {

constinit thread_local ThreadState current_thread;

}  // namespace quor_runtime
