#pragma once
// Reports written to files that the harness opens itself: the log file, the step summary, which
// is appended to, and the XML output file, which takes the place of its path only once the report
// is whole.

#include <expected>
#include <optional>
#include <string>

#include "output/file_identity.hpp"
#include "quor/harness/output_sink.hpp"

namespace quor_harness {

// `opened` (an open's result), moved above the standard streams when it is one of them, so that
// a file of the harness's never takes the place of a closed standard stream.
[[nodiscard]] std::expected<int, IoError> above_standard_streams(int opened);

// open(2) of `path` to write, close-on-exec, that does not wait: a FIFO that no process reads
// fails at once (ENXIO) instead of holding the run up before it has begun. The writes through
// the descriptor wait as usual. -1 and errno on failure.
[[nodiscard]] int open_without_waiting(const std::string& path, int flags);

// A path's directory ("." for a bare name) and the file's name in it (empty when the path ends
// with '/').
struct PathParts {
    std::string directory;
    std::string name;
};
[[nodiscard]] PathParts split_path(const std::string& path);

// The descriptors of both are closed on exec, so that no process the tests start inherits
// them, and are never 0, 1 or 2: were a standard stream closed, the file must not take its
// place and receive what is written there. Nor is anything written, renamed or removed through
// a descriptor that a test closed (and perhaps reused for a file of its own) meanwhile: the
// write fails with IoError::descriptor_taken.

class FileSink final : public OutputSink {
public:
    // Creates or truncates the file.
    [[nodiscard]] static std::expected<FileSink, IoError> create(const std::string& path);
    // Creates the file, or opens it to append to what it holds.
    [[nodiscard]] static std::expected<FileSink, IoError> append_to(const std::string& path);

    FileSink(FileSink&& other) noexcept;
    FileSink& operator=(FileSink&&) = delete;
    ~FileSink() override;

    [[nodiscard]] WriteResult write(std::string_view text) override;
    [[nodiscard]] bool is_terminal() const override { return false; }

private:
    explicit FileSink(int fd) : fd_(fd), file_(identity_of(fd)) {}
    int fd_;
    std::optional<FileIdentity> file_;
};

// A file written whole or not at all. What is written goes to a temporary file in the
// directory of the path, which `commit` renames over the path; until then the path keeps what
// it held (nothing, or an earlier file), whatever becomes of the process. The temporary file
// has no name where the file system allows it, so that a process that dies leaves nothing
// behind; elsewhere it is `.NAME.XXXXXX` beside the path, removed when the sink is destroyed
// uncommitted, and left behind only by a process that dies. A path that names something other
// than a regular file (a pipe, a terminal, /dev/null, a symbolic link) is written through
// directly, as a plain file sink would: it is not replaced.
class ReplacingFileSink final : public OutputSink {
public:
    // How the temporary file is made: without a name where the file system allows it, or with
    // one in any case (for the tests of that way).
    enum class TemporaryFile { UnnamedWherePossible, Named };

    [[nodiscard]] static std::expected<ReplacingFileSink, IoError> create(
        const std::string& path,
        TemporaryFile temporary_file = TemporaryFile::UnnamedWherePossible);

    ReplacingFileSink(ReplacingFileSink&& other) noexcept;
    ReplacingFileSink& operator=(ReplacingFileSink&&) = delete;
    ~ReplacingFileSink() override;

    [[nodiscard]] WriteResult write(std::string_view text) override;
    [[nodiscard]] bool is_terminal() const override { return false; }

    // Puts what was written in the place of the path; called once, when it is whole.
    [[nodiscard]] WriteResult commit();

private:
    enum class Temporary {
        None,     // the path itself is written
        Unnamed,  // a file without a name in the path's directory
        Named,    // `temporary_name_`
    };
    struct Place {
        int directory = -1;  // the path's directory, held open: the run may change directories
        std::string name;    // the file's name in it
        std::optional<FileIdentity> directory_file = std::nullopt;
    };
    ReplacingFileSink(int fd, Temporary temporary, Place target, std::string temporary_name)
        : fd_(fd), file_(identity_of(fd)), temporary_(temporary), target_(std::move(target)),
          temporary_name_(std::move(temporary_name)) {}

    // Whether a test took away the file's descriptor or its directory's.
    [[nodiscard]] bool descriptor_taken() const;

    int fd_;
    std::optional<FileIdentity> file_;
    // A mapping of an unnamed file, which keeps the file alive should a test close its
    // descriptor: the system would otherwise free its inode, whose number the next file made may
    // get, and that file could pass for this one. Null for other files.
    void* pin_ = nullptr;
    Temporary temporary_;
    Place target_;
    std::string temporary_name_;
};

}  // namespace quor_harness
