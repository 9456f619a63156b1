/*
 * Opens output files and checks before each write that the descriptor is still the file it was.
 * FileSink writes in place. ReplacingFileSink writes to a temporary file in the target's
 * directory, unnamed where possible, and commit renames it over the target, which keeps its old
 * content until then. A target that exists and is not a regular file is written directly instead.
 * Without a successful commit, the temporary file goes with the sink.
 */
#include "output/file_sink.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quor_harness {

// Must be called straight after the open, while errno still holds its error. With standard input
// closed, for example, the open returns 0; the file is then duplicated to the lowest free number
// from 3 up, and 0 is closed again.
std::expected<int, IoError> above_standard_streams(int opened) {
    if (opened < 0) {
        return std::unexpected(IoError{errno});
    }
    if (opened > STDERR_FILENO) {
        return opened;
    }
    const int moved = ::fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(opened);
    if (moved < 0) {
        return std::unexpected(IoError{error});
    }
    return moved;
}

// O_NONBLOCK matters for the open only: opening a FIFO for writing while it has no reader then
// fails at once instead of blocking.
int open_without_waiting(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // What is written then waits for a slow reader as any write does.
        const int status = ::fcntl(fd, F_GETFL);
        (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

// "out/a.xml" gives "out" and "a.xml", "a.xml" gives "." and "a.xml", "/a.xml" gives "/" and
// "a.xml". A trailing slash leaves the name empty.
PathParts split_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {.directory = ".", .name = path};
    }
    return {.directory = slash == 0 ? std::string("/") : path.substr(0, slash),
            .name = path.substr(slash + 1)};
}

namespace {

// `.NAME.XXXXXX`, the X's drawn afresh on each call.
std::string temporary_name_for(std::string_view name) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 6> drawn{};
    if (::getrandom(drawn.data(), drawn.size(), GRND_NONBLOCK)
        != static_cast<ssize_t>(drawn.size())) {
        // Names need only be unlikely to meet an existing file; a clash is retried.
        auto mixed =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        mixed ^= static_cast<std::uint64_t>(::getpid()) << 32;
        for (unsigned char& byte : drawn) {
            // The top byte is used because the low bits of such a generator repeat after short
            // periods.
            byte = static_cast<unsigned char>(mixed >> 56);
            mixed = mixed * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    std::string temporary = fmt::format(".{}.", name);
    for (const unsigned char byte : drawn) {
        // The remainder picks one of 62 characters: a byte of 65 gives index 3, which is 'D'.
        temporary.push_back(alphabet[byte % alphabet.size()]);
    }
    return temporary;
}

// How often a fresh temporary name is drawn when the last one was taken.
constexpr int name_attempts = 100;

// Gives the unnamed file open as `fd` the name `name` in `directory`.
bool link_unnamed(int fd, int directory, const std::string& name) {
    // Following this symbolic link leads linkat to the open file itself, though it has no name.
    const std::string self = fmt::format("/proc/self/fd/{}", fd);
    if (::linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // Without /proc: the direct way, which needs the privilege to find files by descriptor.
    const int error = errno;
    if (::linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH) == 0) {
        return true;
    }
    // EEXIST must reach commit, which then draws another name; for other failures the first way's
    // error is the one reported.
    if (errno != EEXIST) {
        errno = error;
    }
    return false;
}

std::size_t page_size() {
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A page of the file mapped, touched never; null when it cannot be mapped.
void* pin(int fd) {
    // A mapping keeps the file in existence even after its descriptor is closed. The inode number
    // of an unnamed file is thus not freed for a new file, which could otherwise pass for it in
    // is_same_file where there is no birth time.
    void* const mapping = ::mmap(nullptr, page_size(), PROT_NONE, MAP_SHARED, fd, 0);
    return mapping == MAP_FAILED ? nullptr : mapping;
}

std::expected<int, IoError> open_directly(const std::string& path) {
    return above_standard_streams(open_without_waiting(path, O_WRONLY | O_CREAT | O_TRUNC));
}

}  // namespace

std::expected<FileSink, IoError> FileSink::create(const std::string& path) {
    const auto fd =
        above_standard_streams(open_without_waiting(path, O_WRONLY | O_CREAT | O_TRUNC));
    if (!fd) {
        return std::unexpected(fd.error());
    }
    return FileSink(*fd);
}

std::expected<FileSink, IoError> FileSink::append_to(const std::string& path) {
    const auto fd =
        above_standard_streams(open_without_waiting(path, O_WRONLY | O_CREAT | O_APPEND));
    if (!fd) {
        return std::unexpected(fd.error());
    }
    return FileSink(*fd);
}

FileSink::FileSink(FileSink&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_(other.file_) {}

FileSink::~FileSink() {
    if (fd_ >= 0) {
        close_if_same_file(fd_, file_);
    }
}

WriteResult FileSink::write(std::string_view text) {
    if (!is_same_file(fd_, file_)) {
        return std::unexpected(IoError{EBADF, true});
    }
    return write_all(fd_, text);
}

std::expected<ReplacingFileSink, IoError> ReplacingFileSink::create(const std::string& path,
                                                                    TemporaryFile temporary_file) {
    const auto [directory_path, name] = split_path(path);
    struct stat status {};
    // lstat does not follow links, so a symbolic link is written through rather than replaced by
    // the rename. For a missing target lstat fails, and the temporary file is used.
    if ((::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) || name.empty()) {
        const auto fd = open_directly(path);
        if (!fd) {
            return std::unexpected(fd.error());
        }
        return ReplacingFileSink(*fd, Temporary::None, {}, "");
    }
    // Later steps name files relative to this descriptor, so they stay in this directory even if
    // its path changes meanwhile.
    const auto directory =
        above_standard_streams(::open(directory_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory) {
        return std::unexpected(directory.error());
    }
    Place place{*directory, name, identity_of(*directory)};
    // Until a sink takes `place` over, a failure has to close the directory here.
    const auto give_up = [&](IoError error) {
        ::close(place.directory);
        return std::unexpected(error);
    };
    if (temporary_file == TemporaryFile::UnnamedWherePossible) {
        // Open for reading too, because mmap in pin() requires it.
        const auto unnamed = above_standard_streams(
            ::openat(place.directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (unnamed) {
            ReplacingFileSink sink(*unnamed, Temporary::Unnamed, std::move(place), "");
            sink.pin_ = pin(*unnamed);
            return sink;
        }
        // A file system (or kernel) that cannot make a file without a name says so in one of
        // these ways; any other error is the directory's, and final.
        const int error = unnamed.error().code;
        if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
            return give_up(unnamed.error());
        }
    }
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        std::string temporary = temporary_name_for(place.name);
        const auto named = above_standard_streams(::openat(
            place.directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (named) {
            return ReplacingFileSink(*named, Temporary::Named, std::move(place),
                                     std::move(temporary));
        }
        if (named.error().code != EEXIST) {
            return give_up(named.error());
        }
    }
    return give_up(IoError{EEXIST});
}

// What the destructor acts on is taken out of `other`, so that it is closed, unmapped and unlinked
// only once.
ReplacingFileSink::ReplacingFileSink(ReplacingFileSink&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_(other.file_),
      pin_(std::exchange(other.pin_, nullptr)),
      temporary_(std::exchange(other.temporary_, Temporary::None)),
      target_(std::exchange(other.target_, {})), temporary_name_(std::move(other.temporary_name_)) {
}

ReplacingFileSink::~ReplacingFileSink() {
    // Looked up while the descriptor is still open, for both the unlink and the close. If the
    // number now belongs to another directory, the unlink would act there, so the temporary file
    // is left behind instead.
    const bool directory_kept = is_same_file(target_.directory, target_.directory_file);
    if (temporary_ == Temporary::Named && directory_kept) {
        ::unlinkat(target_.directory, temporary_name_.c_str(), 0);
    }
    if (fd_ >= 0) {
        close_if_same_file(fd_, file_);
    }
    if (target_.directory >= 0 && directory_kept) {
        ::close(target_.directory);
    }
    if (pin_ != nullptr) {
        ::munmap(pin_, page_size());
    }
}

bool ReplacingFileSink::descriptor_taken() const {
    return !is_same_file(fd_, file_)
           || (target_.directory >= 0 && !is_same_file(target_.directory, target_.directory_file));
}

WriteResult ReplacingFileSink::write(std::string_view text) {
    if (!is_same_file(fd_, file_)) {
        return std::unexpected(IoError{EBADF, true});
    }
    return write_all(fd_, text);
}

WriteResult ReplacingFileSink::commit() {
    if (descriptor_taken()) {
        return std::unexpected(IoError{EBADF, true});
    }
    // linkat cannot replace an existing target but renameat can, so an unnamed file first gets a
    // temporary name and then takes the same rename as a named one.
    if (temporary_ == Temporary::Unnamed) {
        for (int attempt = 1;; ++attempt) {
            std::string temporary = temporary_name_for(target_.name);
            if (link_unnamed(fd_, target_.directory, temporary)) {
                temporary_name_ = std::move(temporary);
                temporary_ = Temporary::Named;
                break;
            }
            if (errno != EEXIST || attempt == name_attempts) {
                return std::unexpected(IoError{errno});
            }
        }
    }
    if (temporary_ == Temporary::Named) {
        if (::renameat(target_.directory, temporary_name_.c_str(), target_.directory,
                       target_.name.c_str())
            != 0) {
            return std::unexpected(IoError{errno});  // the destructor removes the temporary file
        }
        // The temporary name is gone, so the destructor must not unlink it.
        temporary_ = Temporary::None;
    }
    return {};
}

}  // namespace quor_harness
