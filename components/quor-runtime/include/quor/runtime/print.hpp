#pragma once
// Capture-aware printing: into the calling thread's capture sink while one is installed,
// otherwise to the real standard output or standard error. Returns false when writing to a real
// stream failed.

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quor_runtime {

bool print_stdout(std::string_view text);
bool print_stderr(std::string_view text);

template <class... Args>
bool print_out(fmt::format_string<Args...> format, Args&&... args) {
    return print_stdout(fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
bool print_err(fmt::format_string<Args...> format, Args&&... args) {
    return print_stderr(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace quor_runtime
