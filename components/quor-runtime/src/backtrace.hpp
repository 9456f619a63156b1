#pragma once
// Optional backtraces, switched on by environment variables:
//   QUOR_BACKTRACE      general switch: failure reports carry a backtrace when set and not "0".
//   QUOR_LIB_BACKTRACE  error values capture a backtrace when set and not "0"; when unset,
//                       QUOR_BACKTRACE decides for them too.
// Each decision is taken once per process, at its first use, and kept.

#include <string>

namespace quor_runtime {

inline constexpr const char* backtrace_variable = "QUOR_BACKTRACE";
inline constexpr const char* library_backtrace_variable = "QUOR_LIB_BACKTRACE";

[[nodiscard]] bool failure_backtraces_enabled();
[[nodiscard]] bool error_backtraces_enabled();

// The calling thread's stack, symbolised, as a text that begins with "stack backtrace:\n".
[[nodiscard]] std::string capture_backtrace();

}  // namespace quor_runtime
