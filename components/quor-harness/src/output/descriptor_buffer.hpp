#pragma once
// Bytes on their way to a file descriptor, held back so that they can be written in blocks.
//
// One thread appends; any thread may write out what is held, a signal handler too, so no lock is
// ever taken. Every byte has a position in the stream, and three positions are published
// atomically: how far bytes have been appended, how far writers have claimed them, and how far
// they have been written. A writer claims everything appended and not yet claimed, waits until
// the writers of earlier claims are done (so that bytes go out in the order they came), writes
// its bytes and moves the written position on. The appender reuses a byte's room only once it
// has been written.
//
// Before it writes, a writer makes sure that the descriptor is still the file it was when the
// buffer was made (a test may have closed it, and opened a file of its own in its place). When it
// is not, the bytes go to the standard descriptor that it duplicated, if that is still the same
// file; else nowhere, and the write fails.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "output/file_identity.hpp"
#include "quor/harness/io_error.hpp"

namespace quor_harness {

// A descriptor that text goes to, or the error that every write of it fails with (the
// descriptor could not be had).
using ConsoleDescriptor = std::expected<int, IoError>;

class DescriptorBuffer {
public:
    // Writes to `fd`, which it does not own, holding at most `capacity` (> 0) bytes back; to
    // `standard_fd` (when not -1), the standard descriptor that `fd` duplicates, once `fd` is
    // taken away while that one is still the same file.
    DescriptorBuffer(ConsoleDescriptor fd, std::size_t capacity, int standard_fd = -1);
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

    // The appending thread only. Writes out what is held whenever the buffer is full, so text of
    // any size fits. Returns the first error of any write so far; once a write has failed,
    // nothing more is appended or written.
    [[nodiscard]] WriteResult append(std::string_view text);

    // Writes out everything appended before the call, after the writes already under way, and
    // returns the first error of any write so far.
    [[nodiscard]] WriteResult write_out();

    // The same at an abrupt end of the process, from a signal handler or a thread that is ending
    // it: async-signal-safe. A writer that is stuck (its reader has stopped reading) is waited
    // for a short while only; then what is held is given up.
    void write_out_at_abrupt_end() noexcept;

    // The first error of any write so far.
    [[nodiscard]] WriteResult status() const;

    // Whether a writer found the descriptor taken away (written to the standard descriptor
    // since, or failed).
    [[nodiscard]] bool descriptor_taken() const;

private:
    struct Claim {
        std::uint64_t start;
        std::uint64_t end;
    };

    // Claims everything appended and not yet claimed; the claim is empty when others hold it.
    Claim claim() noexcept;
    // Writes out a claim in its turn. False when `deadline` came first: nothing was written, and
    // the turn of later claims never comes.
    bool write_claim(const Claim& claim, const std::optional<timespec>& deadline) noexcept;
    // Waits until every byte before `position` is written; false when `deadline` came first.
    bool wait_until_written(std::uint64_t position,
                            const std::optional<timespec>& deadline) const noexcept;
    // Writes out everything appended before the call; false when `deadline` came first.
    bool write_out_until(const std::optional<timespec>& deadline) noexcept;
    // Where the bytes go now: the descriptor while it is still the file, else the standard
    // descriptor while that one is; -1 when neither is.
    int destination() noexcept;

    int fd_;
    int standard_fd_;
    std::optional<FileIdentity> file_;  // what `fd_` was when the buffer was made
    std::size_t capacity_;
    std::unique_ptr<char[]> bytes_;  // position p is at bytes_[p % capacity_]
    std::atomic<std::uint64_t> appended_{0};
    std::atomic<std::uint64_t> claimed_{0};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<int> error_{0};  // the errno of the first failed write
    std::atomic<bool> taken_{false};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace quor_harness
