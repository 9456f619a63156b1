#pragma once
// How many tests run at once, and the stack size of the threads that run them.

#include <cstddef>
#include <optional>

#include "quor-harness/src/environment.hpp"

namespace quor_harness {

// --test-threads when given; else the thread-count variable, which must hold a positive
// decimal integer (anything else aborts the calling thread through the runtime's failure hook);
// else the processors available to the process, or 1 when that cannot be found out.
[[nodiscard]] std::size_t resolve_thread_count(std::optional<std::size_t> option,
                                               const Environment& environment);

[[nodiscard]] std::optional<std::size_t> available_processors();

// The minimum-stack variable as a byte count; absent (the runtime's default) when it is unset.
// A value that is not a decimal number, or one too small for any thread to start with, aborts
// the calling thread through the failure hook.
[[nodiscard]] std::optional<std::size_t> worker_stack_size(const Environment& environment);

}  // namespace quor_harness
