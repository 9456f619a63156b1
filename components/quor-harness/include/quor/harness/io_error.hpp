#pragma once
// A failed write of the report or the log file, as the operating system reported it.

#include <expected>
#include <string>

namespace quor_harness {

enum class IoErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    BrokenPipe,
    BadFileDescriptor,
    IsADirectory,
    NotADirectory,
    ReadOnlyFilesystem,
    StorageFull,
    InvalidInput,
    Other,
};

struct IoError {
    int code = 0;  // the errno value
    // The descriptor was no longer the file that the harness had opened: a test closed it, and
    // perhaps opened a file of its own in its place. Nothing was written to it.
    bool descriptor_taken = false;
};

using WriteResult = std::expected<void, IoError>;

[[nodiscard]] IoErrorKind kind_of(const IoError& error);
[[nodiscard]] std::string_view kind_name(IoErrorKind kind);

// `IoError { code: 32, kind: BrokenPipe, message: "Broken pipe" }`
[[nodiscard]] std::string debug_form(const IoError& error);

}  // namespace quor_harness
