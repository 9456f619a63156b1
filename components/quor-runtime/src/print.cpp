/*
 * Sends text to the current capture if there is one, otherwise to the given C stream, and returns
 * whether that succeeded.
 */
#include "quor/runtime/print.hpp"

#include <cstdio>

#include "quor/runtime/capture.hpp"

namespace quor_runtime {
namespace {

bool write_to(std::FILE* stream, std::string_view text) {
    if (const auto sink = current_capture()) {
        sink->append(text);
        return true;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // fflush comes first so that it runs even after a short write.
    return std::fflush(stream) == 0 && written;
}

}  // namespace

bool print_stdout(std::string_view text) {
    return write_to(stdout, text);
}

bool print_stderr(std::string_view text) {
    return write_to(stderr, text);
}

}  // namespace quor_runtime
