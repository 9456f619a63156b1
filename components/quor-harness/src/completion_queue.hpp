#pragma once
// Finished tests handed from the worker threads to the main thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace quor_harness {

template <class T>
class CompletionQueue {
public:
    using Clock = std::chrono::steady_clock;

    void push(T item) {
        {
            const std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
    }

    // The next item, or nothing when `deadline` passes first; without a deadline, waits.
    [[nodiscard]] std::optional<T> pop_until(std::optional<Clock::time_point> deadline) {
        std::unique_lock lock(mutex_);
        const auto ready = [&] { return !items_.empty(); };
        if (!deadline) {
            ready_.wait(lock, ready);
        } else if (!ready_.wait_until(lock, *deadline, ready)) {
            return std::nullopt;
        }
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
};

}  // namespace quor_harness
