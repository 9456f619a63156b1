#pragma once
// How a run of the harness ends for its caller: the exit status, and the start of the line that
// a failed write of the report ends the run with.

#include <string_view>

#include "quor/runtime/process.hpp"

namespace quor_harness {

inline constexpr int success_status = 0;
inline constexpr int failure_status = quor_runtime::failure_exit_status;

inline constexpr std::string_view io_error_prefix = "error: io error when listing tests: ";

}  // namespace quor_harness
