/*
 * Turns the errno value in an IoError into a coarser kind, the kind's name and a one-line debug
 * text. debug_form draws on the rest: kind_of and kind_name give the kind, strerror_r the message.
 */
#include "quor/harness/io_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace quor_harness {
namespace {

std::string system_message(int code) {
    // The return copies the message into a std::string before `buffer` goes out of scope.
    char buffer[256];
    // The GNU strerror_r returns a pointer to the message, which may or may not be `buffer`.
    return strerror_r(code, buffer, sizeof buffer);
}

std::string quoted(std::string_view text) {
    std::string result = "\"";
    for (const char c : text) {
        // A quote or backslash gets a backslash before it: a"b becomes "a\"b". Other bytes, line
        // ends included, pass unchanged.
        if (c == '"' || c == '\\') {
            result.push_back('\\');
        }
        result.push_back(c);
    }
    result.push_back('"');
    return result;
}

}  // namespace

// Codes can share a kind, as ENOSPC and EDQUOT do, so the kind alone does not give back the code.
IoErrorKind kind_of(const IoError& error) {
    switch (error.code) {
        case ENOENT: return IoErrorKind::NotFound;
        case EACCES:
        case EPERM: return IoErrorKind::PermissionDenied;
        case EEXIST: return IoErrorKind::AlreadyExists;
        case EPIPE: return IoErrorKind::BrokenPipe;
        case EBADF: return IoErrorKind::BadFileDescriptor;
        case EISDIR: return IoErrorKind::IsADirectory;
        case ENOTDIR: return IoErrorKind::NotADirectory;
        case EROFS: return IoErrorKind::ReadOnlyFilesystem;
        case ENOSPC:
        case EDQUOT: return IoErrorKind::StorageFull;
        case EINVAL: return IoErrorKind::InvalidInput;
        default: return IoErrorKind::Other;
    }
}

std::string_view kind_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound: return "NotFound";
        case IoErrorKind::PermissionDenied: return "PermissionDenied";
        case IoErrorKind::AlreadyExists: return "AlreadyExists";
        case IoErrorKind::BrokenPipe: return "BrokenPipe";
        case IoErrorKind::BadFileDescriptor: return "BadFileDescriptor";
        case IoErrorKind::IsADirectory: return "IsADirectory";
        case IoErrorKind::NotADirectory: return "NotADirectory";
        case IoErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
        case IoErrorKind::StorageFull: return "StorageFull";
        case IoErrorKind::InvalidInput: return "InvalidInput";
        case IoErrorKind::Other: return "Other";
    }
    // Reached only by a value that is none of the enumerators.
    return "Other";
}

std::string debug_form(const IoError& error) {
    // Doubled braces print as single ones: ENOENT gives IoError { code: 2, kind: NotFound,
    // message: "No such file or directory" }.
    return fmt::format("IoError {{ code: {}, kind: {}, message: {} }}", error.code,
                       kind_name(kind_of(error)), quoted(system_message(error.code)));
}

}  // namespace quor_harness
