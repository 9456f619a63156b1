#pragma once
// Checks a registry entry's source position against its source file: the function part of the
// test's name (after the last "::"; for a case, of its definition's name, without its label) must
// stand at start_line:start_col, on one line, ending just before end_col.

#include <expected>
#include <filesystem>
#include <string>

#include "quor/harness/registry.hpp"

namespace quor_harness {

// `root` is the repository root that `entry.source_path` is relative to. The error says what
// does not match.
[[nodiscard]] std::expected<void, std::string> check_source_position(
    const TestEntry& entry, const std::filesystem::path& root);

}  // namespace quor_harness
