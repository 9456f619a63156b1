/*
 * Creates and touches the files a test runner asked for at start, and removes the premature-exit
 * file when its owner is destroyed. A PrematureExitFile owns a directory descriptor and a name;
 * clearing the name keeps the destructor from removing anything.
 */
#include "entry/runner_markers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "output/file_sink.hpp"
#include "output/touch_file.hpp"

namespace quor_harness {

std::expected<PrematureExitFile, IoError> PrematureExitFile::create(const std::string& path) {
    auto [directory_path, name] = split_path(path);
    if (name.empty()) {
        // A directory's path: the error its creation meets.
        if (const auto touched = touch_file(path); !touched) {
            return std::unexpected(touched.error());
        }
    }
    const auto directory =
        above_standard_streams(::open(directory_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory) {
        return std::unexpected(directory.error());
    }
    // `file` owns the descriptor from here on, so the error returns below leave closing it to the
    // destructor.
    PrematureExitFile file(*directory, std::move(name));
    // O_NONBLOCK keeps a FIFO without a reader from blocking the start. Without O_TRUNC, a file
    // already there keeps its contents.
    const int fd =
        ::openat(*directory, file.name_.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const IoError error{errno};
        file.name_.clear();  // nothing to remove
        return std::unexpected(error);
    }
    // Now, for both the access and the modification time, should the file be there already.
    const int touched = ::futimens(fd, nullptr);
    // Saved first, since close() may change errno.
    const int error = errno;
    ::close(fd);
    if (touched != 0) {
        file.name_.clear();  // left, as a file that could not be touched is
        return std::unexpected(IoError{error});
    }
    return file;
}

// The -1 makes the moved-from object's destructor return at once; otherwise it would remove the
// file that the new owner holds.
PrematureExitFile::PrematureExitFile(PrematureExitFile&& other) noexcept
    : directory_(std::exchange(other.directory_, -1)), directory_file_(other.directory_file_),
      name_(std::move(other.name_)) {}

PrematureExitFile::~PrematureExitFile() {
    // If the number now refers to something else, it is neither used nor closed here.
    if (directory_ < 0 || !is_same_file(directory_, directory_file_)) {
        return;
    }
    if (!name_.empty()) {
        ::unlinkat(directory_, name_.c_str(), 0);
    }
    ::close(directory_);
}

std::expected<RunnerMarkers, IoError> mark_start(const RunnerEnvironment& runner) {
    RunnerMarkers markers;
    if (runner.premature_exit_file) {
        auto created = PrematureExitFile::create(*runner.premature_exit_file);
        if (!created) {
            return std::unexpected(created.error());
        }
        // Should the status file below fail, destroying `markers` removes this file again.
        markers.premature_exit.emplace(std::move(*created));
    }
    if (runner.shard_status_file) {
        if (const auto touched = touch_file(*runner.shard_status_file); !touched) {
            return std::unexpected(touched.error());
        }
    }
    return markers;
}

}  // namespace quor_harness
