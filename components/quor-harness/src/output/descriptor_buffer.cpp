/*
 * Holds bytes in a ring and writes them to a descriptor in order, without a lock. append copies
 * text in and, when the ring is full, writes it out itself; write_out and write_out_at_abrupt_end
 * both go through write_out_until, which claims a range, waits its turn and writes. The positions
 * only grow, with written_ <= claimed_ <= appended_, and are taken modulo the capacity only to
 * index the ring. The first error stays: later claims are then counted as written without a write,
 * so that their waiters get on.
 */
#include "output/descriptor_buffer.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "quor/harness/output_sink.hpp"

namespace quor_harness {
namespace {

// How long an abrupt end waits for a writer that does not get on.
constexpr long abrupt_end_patience_seconds = 2;

// The monotonic clock, so that a change of the system time neither shortens nor stretches the
// wait.
timespec monotonic_now() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

bool passed(const timespec& deadline) noexcept {
    const timespec now = monotonic_now();
    return now.tv_sec > deadline.tv_sec
           || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// A millisecond's sleep, the async-signal-safe way. Writers meet only now and then (the
// appender's thread and the thread that writes out held bytes), so a waiter need not spin.
void pause_briefly() noexcept {
    (void)::poll(nullptr, 0, 1);
}

}  // namespace

// A descriptor that could not be had becomes the buffer's first error, so append then takes no
// bytes.
DescriptorBuffer::DescriptorBuffer(ConsoleDescriptor fd, std::size_t capacity, int standard_fd)
    : fd_(fd.value_or(-1)), standard_fd_(standard_fd), file_(identity_of(fd_)), capacity_(capacity),
      bytes_(std::make_unique<char[]>(capacity)), error_(fd ? 0 : fd.error().code) {}

WriteResult DescriptorBuffer::append(std::string_view text) {
    while (!text.empty() && error_.load(std::memory_order_relaxed) == 0) {
        // Only this thread moves the appended position on.
        const std::uint64_t end = appended_.load(std::memory_order_relaxed);
        const std::uint64_t held = end - written_.load(std::memory_order_acquire);
        // The ring is full: writing out either frees room or sets the error that ends the loop.
        if (held == capacity_) {
            (void)write_out();
            continue;
        }
        const std::size_t count = std::min(text.size(), static_cast<std::size_t>(capacity_ - held));
        const std::size_t offset = static_cast<std::size_t>(end % capacity_);
        // The copy splits at the ring's end: with capacity 8, `end` 14 and 5 bytes to copy, the
        // offset is 6, so 2 bytes go to 6 and 7 and 3 to the start.
        const std::size_t first = std::min(count, capacity_ - offset);
        std::copy_n(text.data(), first, bytes_.get() + offset);
        std::copy_n(text.data() + first, count - first, bytes_.get());
        // Sequentially consistent: whoever writes out after a later look at this position (the
        // sink's writing thread clears its flag first) sees these bytes.
        appended_.store(end + count, std::memory_order_seq_cst);
        text.remove_prefix(count);
    }
    return status();
}

WriteResult DescriptorBuffer::write_out() {
    (void)write_out_until(std::nullopt);
    return status();
}

void DescriptorBuffer::write_out_at_abrupt_end() noexcept {
    timespec deadline = monotonic_now();
    deadline.tv_sec += abrupt_end_patience_seconds;
    (void)write_out_until(deadline);
}

WriteResult DescriptorBuffer::status() const {
    const int error = error_.load(std::memory_order_acquire);
    if (error != 0) {
        return std::unexpected(IoError{error, descriptor_taken()});
    }
    return {};
}

bool DescriptorBuffer::descriptor_taken() const {
    return taken_.load(std::memory_order_acquire);
}

int DescriptorBuffer::destination() noexcept {
    if (is_same_file(fd_, file_)) {
        return fd_;
    }
    // Set before write_claim records an error, so that a status() that sees the error sees this
    // too.
    taken_.store(true, std::memory_order_release);
    return standard_fd_ >= 0 && is_same_file(standard_fd_, file_) ? standard_fd_ : -1;
}

DescriptorBuffer::Claim DescriptorBuffer::claim() noexcept {
    std::uint64_t start = claimed_.load(std::memory_order_acquire);
    std::uint64_t end = appended_.load(std::memory_order_seq_cst);
    while (start != end
           && !claimed_.compare_exchange_weak(start, end, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
        // A failed exchange has put the current claimed position in `start`; the old `end` may lie
        // behind it, so it is read again.
        end = appended_.load(std::memory_order_seq_cst);
    }
    return {start, end};
}

bool DescriptorBuffer::write_claim(const Claim& claim,
                                   const std::optional<timespec>& deadline) noexcept {
    if (!wait_until_written(claim.start, deadline)) {
        return false;
    }
    // An earlier writer sets its error before it moves written_ on, so after the wait above the
    // error is visible here.
    if (error_.load(std::memory_order_relaxed) == 0) {
        const std::size_t offset = static_cast<std::size_t>(claim.start % capacity_);
        const std::size_t count = static_cast<std::size_t>(claim.end - claim.start);
        const std::size_t first = std::min(count, capacity_ - offset);
        const int fd = destination();
        WriteResult written = fd < 0
                                  ? WriteResult(std::unexpected(IoError{EBADF}))
                                  : write_all(fd, std::string_view(bytes_.get() + offset, first));
        if (written && count > first) {
            written = write_all(fd, std::string_view(bytes_.get(), count - first));
        }
        if (!written) {
            int none = 0;
            (void)error_.compare_exchange_strong(none, written.error().code,
                                                 std::memory_order_acq_rel);
        }
    }
    // Moved on after a failed write too: otherwise later claims would wait for this one forever.
    written_.store(claim.end, std::memory_order_release);
    return true;
}

bool DescriptorBuffer::wait_until_written(std::uint64_t position,
                                          const std::optional<timespec>& deadline) const noexcept {
    while (written_.load(std::memory_order_acquire) < position) {
        if (deadline && passed(*deadline)) {
            return false;
        }
        pause_briefly();
    }
    return true;
}

bool DescriptorBuffer::write_out_until(const std::optional<timespec>& deadline) noexcept {
    const Claim mine = claim();
    if (mine.start != mine.end && !write_claim(mine, deadline)) {
        return false;
    }
    // Bytes claimed by others before the call may still be on their way.
    return wait_until_written(mine.end, deadline);
}

}  // namespace quor_harness
