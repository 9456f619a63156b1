#pragma once
// How many tests run at once, and the stack size of the threads that run them.

#include <cstddef>
#include <expected>
#include <optional>
#include <source_location>
#include <string>

#include "quor/harness/environment.hpp"

namespace quor_harness {

// A setting so wrong that the harness cannot go on: reported through the runtime's failure
// hook, on the main thread, from where it was found, once the run gets to need it.
struct FatalSetting {
    std::string message;
    std::source_location where = std::source_location::current();
};

// --test-threads when given; else the thread-count variable, which must hold a positive
// decimal integer (anything else is fatal); else the processors available to the process, or 1
// when that cannot be found out.
[[nodiscard]] std::expected<std::size_t, FatalSetting> resolve_thread_count(
    std::optional<std::size_t> option, const Environment& environment);

[[nodiscard]] std::optional<std::size_t> available_processors();

// The minimum-stack variable as a byte count; absent (the runtime's default) when it is unset.
// A value that is not a decimal number, or one too small for any thread to start with, is fatal.
[[nodiscard]] std::expected<std::optional<std::size_t>, FatalSetting> worker_stack_size(
    const Environment& environment);

}  // namespace quor_harness
