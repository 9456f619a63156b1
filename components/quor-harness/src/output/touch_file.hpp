#pragma once
// Marking a file's existence for whoever watches it.

#include <string>

#include "quor/harness/io_error.hpp"

namespace quor_harness {

// Creates the file, or updates its times when it exists.
[[nodiscard]] WriteResult touch_file(const std::string& path);

}  // namespace quor_harness
