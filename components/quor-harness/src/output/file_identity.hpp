#pragma once
// The file that a descriptor of the harness's own was when the harness took it: its device and
// inode, and its birth time where the file system keeps one (an inode number freed when its
// file goes is soon given to a new file). A test may close the harness's descriptors, and a file
// that it opens next then gets the number of one: the harness looks before it writes, renames or
// removes anything through a descriptor, writes nothing into a file of the test's, and leaves
// such a descriptor open.

#include <cstdint>
#include <optional>

namespace quor_harness {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t born_seconds = 0;  // 0 and 0 where the file system keeps no birth time
    std::uint32_t born_nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file that `fd` is now; nothing when it is not open. Async-signal-safe.
[[nodiscard]] std::optional<FileIdentity> identity_of(int fd) noexcept;

// Whether `fd` is still the file `identity`. Async-signal-safe.
[[nodiscard]] bool is_same_file(int fd, const std::optional<FileIdentity>& identity) noexcept;

// Closes `fd` when it is still the file `identity`; leaves a descriptor of someone else's open.
void close_if_same_file(int fd, const std::optional<FileIdentity>& identity) noexcept;

}  // namespace quor_harness
