#pragma once
// How many tests run at once, and the stack size of the threads that run them.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "ends/run_end.hpp"
#include "quor/harness/environment.hpp"

namespace quor_harness {

// --test-threads when given; else the thread-count variable, which must hold a positive
// decimal integer (anything else is fatal); else the processors available to the process, or 1
// when that cannot be found out.
[[nodiscard]] std::expected<std::size_t, FatalSetting> resolve_thread_count(
    std::optional<std::size_t> option, const Environment& environment);

[[nodiscard]] std::optional<std::size_t> available_processors();

// The minimum-stack variable as it was given.
struct StackRequest {
    std::size_t bytes;
    std::string text;
};

// The minimum-stack variable, read: nothing when it is unset (the runtime's default); fatal
// when it is not a decimal number.
[[nodiscard]] std::expected<std::optional<StackRequest>, FatalSetting> requested_stack(
    const Environment& environment);

// The stack size of the threads that run tests: the request, when threads can start with it,
// else fatal, naming the smallest size that works. Searching for that size starts threads, so a
// run does it once, in the harness's process, and hands the result to the processes of its
// tests.
[[nodiscard]] std::expected<std::optional<std::size_t>, FatalSetting> startable_stack(
    const std::optional<StackRequest>& request);

}  // namespace quor_harness
