#include "output/touch_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quor_harness {

WriteResult touch_file(const std::string& path) {
    // Without waiting for a reader, should the path be a FIFO.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(IoError{errno});
    }
    // Now, for both the access and the modification time.
    const int touched = ::futimens(fd, nullptr);
    const int error = errno;
    ::close(fd);
    if (touched != 0) {
        return std::unexpected(IoError{error});
    }
    return {};
}

}  // namespace quor_harness
