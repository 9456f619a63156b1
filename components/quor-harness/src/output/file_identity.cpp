/*
 * Tells whether a descriptor number still refers to the file it once did, by comparing device,
 * inode and birth time as statx gives them. A descriptor that is not open has no identity, and a
 * missing identity matches nothing, not even another missing one.
 */
#include "output/file_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quor_harness {

std::optional<FileIdentity> identity_of(int fd) noexcept {
    struct statx status {};
    if (fd < 0 || ::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &status) != 0) {
        return std::nullopt;
    }
    FileIdentity identity{.device = ::makedev(status.stx_dev_major, status.stx_dev_minor),
                          .inode = status.stx_ino};
    // Without a birth time from the file system, both fields stay 0.
    if ((status.stx_mask & STATX_BTIME) != 0) {
        identity.born_seconds = status.stx_btime.tv_sec;
        identity.born_nanoseconds = status.stx_btime.tv_nsec;
    }
    return identity;
}

bool is_same_file(int fd, const std::optional<FileIdentity>& identity) noexcept {
    return identity && identity_of(fd) == identity;
}

void close_if_same_file(int fd, const std::optional<FileIdentity>& identity) noexcept {
    if (is_same_file(fd, identity)) {
        ::close(fd);
    }
}

}  // namespace quor_harness
