#pragma once
// Finished tests handed from the worker threads to the runner's thread: each worker puts its
// test's result in a ring of fixed capacity allocated up front, so that a worker allocates
// nothing to hand one over. The runner and its workers share the queue (make it with
// std::make_shared and give each worker a copy of the pointer): it lives as long as any thread
// that may still hand a result over, even one that the runner stopped waiting for, whatever
// becomes of the runner.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "verdict/result.hpp"

namespace quor_harness {

class CompletionQueue {
public:
    using Clock = std::chrono::steady_clock;

    struct Completion {
        std::size_t position;  // the test's position in the selection
        CompletedTest test;
    };

    // `capacity`: the most results ever waiting at once, those of tests given up not counted.
    explicit CompletionQueue(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 1)) {}

    // On the worker's thread, as its test ends. Dropped when the runner has given the test up.
    void hand_over(std::size_t position, CompletedTest test) {
        {
            const std::lock_guard lock(mutex_);
            if (std::ranges::find(given_up_, position) != given_up_.end()) {
                return;
            }
            ring_[(first_ + count_++) % ring_.size()] = Completion{position, std::move(test)};
        }
        ready_.notify_one();
    }

    // The next result, or nothing when `deadline` passes first; without a deadline, waits.
    [[nodiscard]] std::optional<Completion> pop_until(std::optional<Clock::time_point> deadline) {
        std::unique_lock lock(mutex_);
        const auto ready = [&] { return count_ != 0; };
        if (!deadline) {
            ready_.wait(lock, ready);
        } else if (!ready_.wait_until(lock, *deadline, ready)) {
            return std::nullopt;
        }
        std::optional<Completion> next = std::move(ring_[first_]);
        ring_[first_].reset();
        first_ = (first_ + 1) % ring_.size();
        --count_;
        return next;
    }

    // The runner stops waiting for the test at `position`: whatever its worker hands over later
    // is dropped. False when the result is already here, to be taken as any other.
    [[nodiscard]] bool give_up(std::size_t position) {
        const std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < count_; ++i) {
            if (ring_[(first_ + i) % ring_.size()]->position == position) {
                return false;
            }
        }
        given_up_.push_back(position);
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::optional<Completion>> ring_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    std::vector<std::size_t> given_up_;
};

}  // namespace quor_harness
