#pragma once
// Finished tests handed from the worker threads to the main thread: their positions, in a ring
// of fixed capacity allocated up front, so that a worker allocates nothing to hand one over.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace quor_harness {

class CompletionQueue {
public:
    using Clock = std::chrono::steady_clock;

    // `capacity`: the most positions ever waiting at once.
    explicit CompletionQueue(std::size_t capacity) : ring_(capacity) {}

    void push(std::size_t position) {
        {
            const std::lock_guard lock(mutex_);
            ring_[(first_ + count_++) % ring_.size()] = position;
        }
        ready_.notify_one();
    }

    // The next position, or nothing when `deadline` passes first; without a deadline, waits.
    [[nodiscard]] std::optional<std::size_t> pop_until(std::optional<Clock::time_point> deadline) {
        std::unique_lock lock(mutex_);
        const auto ready = [&] { return count_ != 0; };
        if (!deadline) {
            ready_.wait(lock, ready);
        } else if (!ready_.wait_until(lock, *deadline, ready)) {
            return std::nullopt;
        }
        const std::size_t position = ring_[first_];
        first_ = (first_ + 1) % ring_.size();
        --count_;
        return position;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::size_t> ring_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

}  // namespace quor_harness
