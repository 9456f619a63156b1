#pragma once
// Process start: SIGPIPE ignored, the suite root run on the main thread (named "main"), and the
// process ended with status 0 when the root returns, 101 when an abort escapes it.

#include <span>
#include <string>

namespace quor_runtime {

using SuiteRoot = void (*)();

inline constexpr int failure_exit_status = 101;

[[noreturn]] void start(SuiteRoot root, int argc, char** argv);

// The command line that `start` was given (empty before it).
[[nodiscard]] std::span<const std::string> arguments();

// Whether `start` has run: without it, the command line is unknown.
[[nodiscard]] bool started();

}  // namespace quor_runtime
