/*
 * Moves whole files between disk and memory with POSIX calls and creates folder paths, handing
 * failures back as errno values instead of throwing. The functions share no state. Writing creates
 * no folders, so the target's folder must exist beforehand, for which make_folders serves.
 */
#include "property/input_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quor_harness {

std::expected<std::string, int> read_whole_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errno);
    }
    std::string bytes;
    char block[4096];
    for (;;) {
        const ssize_t count = ::read(fd, block, sizeof block);
        if (count > 0) {
            bytes.append(block, static_cast<std::size_t>(count));
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            // Saved first, since close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return std::unexpected(error);
        }
    }
    ::close(fd);
    return bytes;
}

std::expected<void, int> write_whole_file(const std::string& path, std::string_view bytes) {
    const std::string partial = path + ".partial";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(errno);
    }
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(partial.c_str());
            return std::unexpected(error);
        }
        // A write may take fewer bytes than asked, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    // The rename runs only once close has succeeded, as close can report a late write error; until
    // then `path` keeps its old contents.
    if (::close(fd) != 0 || ::rename(partial.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(partial.c_str());
        return std::unexpected(error);
    }
    return {};
}

std::expected<void, int> make_folders(const std::string& path) {
    // Searching from index 1 passes over a leading slash: "/a/b" makes "/a", then, at npos,
    // "/a/b".
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (!folder.empty() && ::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            return std::unexpected(errno);
        }
        if (end == std::string::npos) {
            break;
        }
    }
    // EEXIST also arises for a plain file, so the final path is checked to be a folder; an empty
    // path fails here.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::unexpected(errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::unexpected(ENOTDIR);
    }
    return {};
}

}  // namespace quor_harness
