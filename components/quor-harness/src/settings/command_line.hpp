#pragma once
// Reads the harness's command line into a command: the checks run in a fixed order and the
// first that fails gives the error message (without its "error: " prefix).

#include <expected>
#include <span>
#include <string>

#include "quor/harness/environment.hpp"
#include "settings/settings.hpp"

namespace quor_harness {

// `command_line` starts with the program name (it may be empty).
[[nodiscard]] std::expected<CommandLineRequest, std::string> read_command_line(
    std::span<const std::string> command_line, const Environment& environment);

}  // namespace quor_harness
