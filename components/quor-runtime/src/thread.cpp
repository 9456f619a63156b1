#include "quor/runtime/thread.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>
#include <utility>

#include "quor/runtime/capture.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/sanitizers.hpp"
#include "thread_state.hpp"

namespace quor_runtime {

// Everything a new thread needs, owned by its Thread and released when it is joined.
struct StartRequest {
    std::function<void()> body;
    std::shared_ptr<CaptureBuffer> sink;
    std::optional<std::string> name;
    // The test the starting thread belongs to, which this one then belongs to as well.
    std::string_view test_name;
    std::span<std::byte> signal_stack;
};

namespace {

// The kernel keeps at most 15 bytes of a thread's name.
constexpr std::size_t kernel_name_limit = 15;

// What a thread that a failed check ended hands back to `join`.
char aborted_marker;

}  // namespace
}  // namespace quor_runtime

// AddressSanitizer's runtime, where the program has it: a program built with it may link this
// library built without it (a fuzzed program links the installed one).
extern "C" [[gnu::weak]] void __asan_init();

namespace quor_runtime {
namespace {

// AddressSanitizer's runtime unmaps the alternate signal stack a thread still has when it ends,
// taking it for its own.
bool give_up_signal_stack_at_exit() {
    return QUOR_ADDRESS_SANITIZER || &__asan_init != nullptr;
}

// The thread's alternate signal stack, from the memory its starter gave, while the thread runs.
// The memory goes back to its starter's pool only once the thread has been joined, when the
// kernel has forgotten the thread and its stack, so the stack need not be given up before the
// thread ends (a system call for every test) unless a sanitizer's runtime would take it.
class SignalStackScope {
public:
    explicit SignalStackScope(std::span<std::byte> memory) : set_(!memory.empty()) {
        if (set_) {
            stack_t alternate{};
            alternate.ss_sp = memory.data();
            alternate.ss_size = memory.size();
            set_ = ::sigaltstack(&alternate, nullptr) == 0;
        }
    }
    ~SignalStackScope() {
        if (set_ && give_up_signal_stack_at_exit()) {
            stack_t disabled{};
            disabled.ss_flags = SS_DISABLE;
            ::sigaltstack(&disabled, nullptr);
        }
    }
    SignalStackScope(const SignalStackScope&) = delete;
    SignalStackScope& operator=(const SignalStackScope&) = delete;

private:
    bool set_;
};

extern "C" void* run_started_thread(void* raw_request) {
    const StartRequest& request = *static_cast<const StartRequest*>(raw_request);
    const SignalStackScope signal_stack(request.signal_stack);
    if (request.name) {
        set_current_thread_name(*request.name);
    }
    const ScopedCapture capture(request.sink);
    current_thread.test_name = request.test_name;
    try {
        request.body();
    } catch (const TestAbort&) {
        return &aborted_marker;
    }
    return nullptr;
}

}  // namespace

std::string current_thread_name() {
    return current_thread.name.data() != nullptr ? std::string(current_thread.name)
                                                 : std::string("<unnamed>");
}

void set_current_thread_name(std::string_view name) {
    std::array<char, kernel_name_limit + 1> kernel_name{};
    std::copy_n(name.data(), std::min(name.size(), kernel_name_limit), kernel_name.data());
    pthread_setname_np(pthread_self(), kernel_name.data());
    current_thread.name = name;
}

long current_thread_id() {
    return static_cast<long>(gettid());
}

struct Thread::State {
    pthread_t handle{};
    std::unique_ptr<StartRequest> request;
};

Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        (void)join();
        state_ = std::move(other.state_);
    }
    return *this;
}

Thread::~Thread() {
    (void)join();
}

bool Thread::join() {
    if (!state_) {
        return true;
    }
    void* outcome = nullptr;
    pthread_join(state_->handle, &outcome);
    state_.reset();
    return outcome != &aborted_marker;
}

std::optional<bool> Thread::join_until(std::chrono::steady_clock::time_point deadline) {
    if (!state_) {
        return true;
    }
    void* outcome = nullptr;
    while (true) {
        const auto left = deadline - std::chrono::steady_clock::now();
        int error = 0;
        if (left <= left.zero()) {
            error = pthread_tryjoin_np(state_->handle, &outcome);
            if (error == EBUSY) {
                return std::nullopt;
            }
        } else {
            // The system's timed join takes a time of the real-time clock (the one join that a
            // thread sanitizer also understands). Should that clock be set forward meanwhile,
            // the join gives up early and the loop waits for the rest.
            const auto until = std::chrono::system_clock::now() + left;
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(until.time_since_epoch());
            const timespec until_spec{
                .tv_sec = static_cast<time_t>(seconds.count()),
                .tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 until.time_since_epoch() - seconds)
                                                 .count()),
            };
            error = pthread_timedjoin_np(state_->handle, &outcome, &until_spec);
            if (error == ETIMEDOUT) {
                continue;
            }
        }
        if (error != 0) {
            return join();
        }
        state_.reset();
        return outcome != &aborted_marker;
    }
}

namespace {

std::size_t page_size() {
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Large enough that a frame cannot step over it unnoticed, and within the distance at which a
// fault is taken for an overflow.
constexpr std::size_t stack_guard_size = 64 * 1024;

}  // namespace

ThreadStack::ThreadStack(std::size_t size) {
    const std::size_t page = page_size();
    const std::size_t usable =
        (std::max(size, static_cast<std::size_t>(PTHREAD_STACK_MIN)) + page - 1) / page * page;
    const std::size_t length = stack_guard_size + usable;
    void* const mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::system_error(errno, std::generic_category(), "cannot map a thread's stack");
    }
    mapping_ = {static_cast<std::byte*>(mapping), length};
    if (::mprotect(mapping, stack_guard_size, PROT_NONE) != 0) {
        const int error = errno;
        ::munmap(mapping, length);
        throw std::system_error(error, std::generic_category(), "cannot guard a thread's stack");
    }
    usable_ = mapping_.subspan(stack_guard_size);
}

ThreadStack::ThreadStack(ThreadStack&& other) noexcept
    : mapping_(std::exchange(other.mapping_, {})), usable_(std::exchange(other.usable_, {})) {}

ThreadStack& ThreadStack::operator=(ThreadStack&& other) noexcept {
    if (this != &other) {
        ThreadStack released(std::move(*this));
        mapping_ = std::exchange(other.mapping_, {});
        usable_ = std::exchange(other.usable_, {});
    }
    return *this;
}

ThreadStack::~ThreadStack() {
    if (!mapping_.empty()) {
        ::munmap(mapping_.data(), mapping_.size());
    }
}

std::size_t default_stack_size() {
    pthread_attr_t defaults;
    std::size_t size = 0;
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &size);
        pthread_attr_destroy(&defaults);
    }
    return size != 0 ? size : std::size_t{8} << 20;
}

Thread spawn(std::function<void()> body, ThreadOptions options) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (!options.stack.empty()) {
        pthread_attr_setstack(&attributes, options.stack.data(), options.stack.size());
    } else if (options.stack_size) {
        const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attributes, std::max(*options.stack_size, minimum));
    }
    Thread thread;
    thread.state_ = std::make_unique<Thread::State>();
    thread.state_->request = std::make_unique<StartRequest>(
        StartRequest{std::move(body), current_capture(), std::move(options.name),
                     current_thread.test_name, options.signal_stack});
    const int error = pthread_create(&thread.state_->handle, &attributes, &run_started_thread,
                                     thread.state_->request.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        thread.state_.reset();
        throw std::system_error(error, std::generic_category(), "cannot start a thread");
    }
    return thread;
}

std::optional<std::size_t> smallest_startable_stack(std::size_t search_limit) {
    const auto starts = [](std::size_t stack_size) {
        try {
            const ThreadStack stack(stack_size);
            auto thread = spawn([] {}, {.stack = stack.memory()});
            return thread.join();
        } catch (const std::system_error&) {
            return false;
        }
    };
    if (!starts(search_limit)) {
        return std::nullopt;
    }
    // Thread stacks come in whole pages: search over page counts.
    const std::size_t page = page_size();
    std::size_t too_small = 0;  // in pages; 0 pages never works
    std::size_t enough = (search_limit + page - 1) / page;
    while (enough - too_small > 1) {
        const std::size_t middle = too_small + (enough - too_small) / 2;
        if (starts(middle * page)) {
            enough = middle;
        } else {
            too_small = middle;
        }
    }
    return enough * page;
}

std::size_t signal_stack_size() {
    const long minimum = ::sysconf(_SC_SIGSTKSZ);
    return std::max<std::size_t>(minimum > 0 ? static_cast<std::size_t>(minimum) : 0, 64 * 1024);
}

}  // namespace quor_runtime
