/*
 * Opens or truncates a report file and writes text to it, holding the descriptor until the sink is
 * destroyed.
 */
#include "file_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quor_harness {

std::expected<FileSink, IoError> FileSink::create(const std::string& path) {
    const int opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (opened < 0) {
        return std::unexpected(IoError{errno});
    }
    if (opened > STDERR_FILENO) {
        return FileSink(opened);
    }
    // Copies to the lowest free number from 3 up; the original, 0 to 2, is then closed.
    const int moved = ::fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // Saved first, because close() may change errno.
    const int error = errno;
    ::close(opened);
    if (moved < 0) {
        return std::unexpected(IoError{error});
    }
    return FileSink(moved);
}

FileSink::FileSink(FileSink&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileSink::~FileSink() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

WriteResult FileSink::write(std::string_view text) {
    return write_all(fd_, text);
}

}  // namespace quor_harness
