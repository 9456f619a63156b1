#pragma once
// Threads as the runtime knows them: a full-length name per thread (the kernel keeps only 15
// bytes), the kernel's thread id, and threads that inherit their starter's output capture and
// the name under which their crash is reported.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quor_runtime {

// "main" on the main thread once the process has started, "<unnamed>" on a thread never named.
[[nodiscard]] std::string current_thread_name();
// `name` must stay valid while the thread runs (a literal or a registry name does; `spawn` keeps
// the names it is given).
void set_current_thread_name(std::string_view name);
[[nodiscard]] long current_thread_id();

struct ThreadOptions {
    std::optional<std::string> name = std::nullopt;
    std::optional<std::size_t> stack_size =
        std::nullopt;  // bytes; the system's default when absent
    // Memory for the thread's stack, from a `ThreadStack`; it must stay valid until the thread
    // has been joined, and `stack_size` is then not used. The system allocates one when empty.
    std::span<std::byte> stack = {};
    // Memory for the thread's alternate signal stack, on which a crash of the thread, even one
    // of its own stack, is reported; it must stay valid until the thread has been joined. None
    // when empty.
    std::span<std::byte> signal_stack = {};
};

// Memory for a thread's stack: `size` usable bytes (at least the system's minimum, in whole
// pages) above a guard region that faults on any access, so that an overflow is a fault. Threads
// started on it one after another, each joined before the next starts, find the pages the
// previous ones touched still there, whereas the system's own stacks are handed back to the
// kernel, page by page, whenever their thread ends.
class ThreadStack {
public:
    // Throws std::system_error when the memory cannot be mapped.
    explicit ThreadStack(std::size_t size);
    ThreadStack(ThreadStack&& other) noexcept;
    ThreadStack& operator=(ThreadStack&& other) noexcept;
    ~ThreadStack();

    // The usable bytes, above the guard.
    [[nodiscard]] std::span<std::byte> memory() const { return usable_; }

private:
    std::span<std::byte> mapping_;
    std::span<std::byte> usable_;
};

// The stack size of a thread started without one.
[[nodiscard]] std::size_t default_stack_size();

// A started thread; joined by `join` or, at the latest, by the destructor.
class Thread {
public:
    Thread() = default;
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    ~Thread();
    // Waits for the thread; false when a failed check aborted it (its report is already written
    // where the thread's output went), true when it ran to its end or was joined before.
    bool join();
    // As `join`, but gives up when `deadline` passes first: nothing then, and the thread is
    // still joinable.
    [[nodiscard]] std::optional<bool> join_until(std::chrono::steady_clock::time_point deadline);

private:
    friend Thread spawn(std::function<void()> body, ThreadOptions options);
    struct State;
    std::unique_ptr<State> state_;
};

// Starts `body` on a new thread that inherits the calling thread's capture sink and the test it
// belongs to (test_of_this_thread, test_context.hpp), under whose name a crash of the new thread
// is reported; not the test's context, which is its own thread's alone. A failed check on
// that thread ends the thread alone, as `join` then tells; any other exception that escapes
// `body` ends the process, as for std::thread. What the thread needs is allocated here, by the
// caller, and released by `join`, so that the new thread itself allocates nothing to start.
// Fails (throws std::system_error) only when the system cannot start a thread.
[[nodiscard]] Thread spawn(std::function<void()> body, ThreadOptions options = {});

// The smallest size, in bytes and whole pages, of a `ThreadStack` on which a thread can start in
// this process (a thread also holds its thread-local storage on its stack); nothing when not even
// `search_limit` bytes are enough. Starts a few short-lived threads to find out.
[[nodiscard]] std::optional<std::size_t> smallest_startable_stack(std::size_t search_limit);

// Bytes enough for an alternate signal stack.
[[nodiscard]] std::size_t signal_stack_size();

}  // namespace quor_runtime
