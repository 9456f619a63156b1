#pragma once
// The files of property inputs: an input read whole, one written whole (never seen half
// written), and the folders that hold them.

#include <expected>
#include <string>
#include <string_view>

namespace quor_harness {

// The file's bytes, or the errno of what failed.
[[nodiscard]] std::expected<std::string, int> read_whole_file(const std::string& path);

// Writes `bytes` to a file beside `path` and renames it to `path`; the errno of what failed.
[[nodiscard]] std::expected<void, int> write_whole_file(const std::string& path,
                                                        std::string_view bytes);

// Creates the folder and those above it that are missing; the errno of what failed.
[[nodiscard]] std::expected<void, int> make_folders(const std::string& path);

}  // namespace quor_harness
