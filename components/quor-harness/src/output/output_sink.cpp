/*
 * Sinks that write to a descriptor or collect text in a string; FdSink leaves partial and
 * interrupted writes to write_all.
 */
#include "quor/harness/output_sink.hpp"

#include <unistd.h>

#include <cerrno>

namespace quor_harness {

WriteResult write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(IoError{errno});
        }
        // Without progress the loop would never end, so a zero count becomes EIO.
        if (written == 0) {
            return std::unexpected(IoError{EIO});
        }
        // A short write leaves the tail for the next round.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

WriteResult FdSink::write(std::string_view text) {
    return write_all(fd_, text);
}

bool FdSink::is_terminal() const {
    return ::isatty(fd_) == 1;
}

WriteResult StringSink::write(std::string_view text) {
    text_.append(text);
    return {};
}

}  // namespace quor_harness
