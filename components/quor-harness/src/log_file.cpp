/*
 * Turns a finished test into one line of text and appends it to a file. The LogFile owns its
 * descriptor: create opens it, a move hands it over and the destructor closes it. record passes
 * the line to write_all with no buffer of its own, so nothing is left to flush at the end.
 */
#include "quor-harness/src/log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "quor-harness/src/output_sink.hpp"

namespace quor_harness {

std::string log_line(const CompletedTest& test) {
    const std::string result = std::visit(
        [](const auto& r) -> std::string {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Passed>) {
                return "ok";
            } else if constexpr (std::is_same_v<R, Failed> || std::is_same_v<R, FailedWithMessage>
                                 || std::is_same_v<R, TimeLimitExceeded>) {
                return "failed";
            } else {
                // A result type added to the variant later fails to compile here instead of being
                // logged as ignored.
                static_assert(std::is_same_v<R, Ignored>);
                return r.message ? fmt::format("ignored: {}", *r.message) : "ignored";
            }
        },
        test.result);
    return fmt::format("{} {}\n", result, test.entry->name);
}

std::expected<LogFile, IoError> LogFile::create(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(IoError{errno});
    }
    // With a standard stream closed, the file would take its descriptor and receive what was
    // meant for that stream.
    if (fd <= STDERR_FILENO) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        // Saved before the close, which may change errno.
        const int error = errno;
        ::close(fd);
        if (moved < 0) {
            return std::unexpected(IoError{error});
        }
        return LogFile(moved);
    }
    return LogFile(fd);
}

// The source keeps -1, so that its destructor does not close the descriptor a second time.
LogFile::LogFile(LogFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LogFile::~LogFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

WriteResult LogFile::record(const CompletedTest& test) {
    return write_all(fd_, log_line(test));
}

}  // namespace quor_harness
