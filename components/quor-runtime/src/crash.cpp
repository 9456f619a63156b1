#include "quor/runtime/crash.hpp"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

#include "quor/runtime/running_tests.hpp"
#include "thread_state.hpp"

namespace quor_runtime {
namespace {

// A crash, reported as one when it comes from the processor (or from abort()); a termination,
// sent to end the process, or raised by a write that cannot go on (a closed pipe, a file over
// its size limit).
enum class SignalKind { Crash, Termination };

struct WatchedSignal {
    int number;
    SignalKind kind;
};

constexpr std::array watched_signals{
    WatchedSignal{SIGSEGV, SignalKind::Crash},
    WatchedSignal{SIGBUS, SignalKind::Crash},
    WatchedSignal{SIGFPE, SignalKind::Crash},
    WatchedSignal{SIGILL, SignalKind::Crash},
    WatchedSignal{SIGABRT, SignalKind::Crash},
    WatchedSignal{SIGTERM, SignalKind::Termination},
    WatchedSignal{SIGINT, SignalKind::Termination},
    WatchedSignal{SIGHUP, SignalKind::Termination},
    WatchedSignal{SIGQUIT, SignalKind::Termination},
    WatchedSignal{SIGPIPE, SignalKind::Termination},
    WatchedSignal{SIGXFSZ, SignalKind::Termination},
};

// A fault this close to the stack pointer of the thread that made it is taken for an overflow
// of that thread's stack: frames are written just below the stack pointer, and a large frame may
// step over the guard page.
constexpr std::uintptr_t overflow_reach = 64 * 1024;

// Builds a line in a fixed buffer, with nothing that is not async-signal-safe.
class SignalSafeLine {
public:
    void append(std::string_view text) {
        const std::size_t room = buffer_.size() - size_;
        const std::size_t count = std::min(room, text.size());
        std::copy_n(text.data(), count, buffer_.data() + size_);
        size_ += count;
    }
    void append_decimal(unsigned value) {
        std::array<char, 12> digits{};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count != 0) {
            append(std::string_view(&digits[--count], 1));
        }
    }
    // "test NAME" or "tests NAME, NAME", in byte-wise order of the names; as many names as
    // leave room for `tail` (then ", ..."), and `tail`.
    void append_tests(std::span<std::string_view> names, std::string_view tail) {
        std::ranges::sort(names);
        append(names.size() == 1 ? "test " : "tests ");
        constexpr std::string_view more = ", ...";
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string_view separator = i == 0 ? "" : ", ";
            if (size_ + separator.size() + names[i].size() + more.size() + tail.size()
                > buffer_.size()) {
                append(more);
                break;
            }
            append(separator);
            append(names[i]);
        }
        append(tail);
    }
    [[nodiscard]] std::string_view text() const { return {buffer_.data(), size_}; }

private:
    std::array<char, 4096> buffer_{};
    std::size_t size_ = 0;
};

// The running tests a line names: at most this many.
constexpr std::size_t named_tests_limit = 128;

// The running tests, as many as `names` holds; empty when none runs.
std::span<std::string_view> running_test_names(std::span<std::string_view> names) {
    return names.first(std::min(running_tests(names), names.size()));
}

bool is_stack_overflow(int signal_number, const siginfo_t* info, const void* context) {
#if defined(__x86_64__)
    if (signal_number != SIGSEGV && signal_number != SIGBUS) {
        return false;
    }
    const auto& registers = static_cast<const ucontext_t*>(context)->uc_mcontext;
    const auto stack_pointer = static_cast<std::uintptr_t>(registers.gregs[REG_RSP]);
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t distance =
        address > stack_pointer ? address - stack_pointer : stack_pointer - address;
    return distance < overflow_reach;
#else
    (void)signal_number;
    (void)info;
    (void)context;
    return false;
#endif
}

// The actions the handlers replaced, by position in `watched_signals`; each set as its handler
// is installed (by the system call that installs it), and rewritten only while the signal has
// another action than the handler.
std::array<struct sigaction, watched_signals.size()> previous_actions{};

std::size_t position_of(int signal_number) {
    const auto found = std::ranges::find(watched_signals, signal_number, &WatchedSignal::number);
    return static_cast<std::size_t>(found - watched_signals.begin());
}

const struct sigaction& previous_action(int signal_number) {
    return previous_actions[position_of(signal_number)];
}

bool is_ignored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

bool is_default(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// Whether the signal was sent by a process (kill, raise, abort), rather than raised by the
// processor at the instruction that caused it.
bool was_sent(const siginfo_t* info) {
    return info == nullptr || info->si_code <= 0;
}

// Set once a handler has handed a signal on to the action it replaced: the process is ending,
// and that action must not be replaced again meanwhile.
std::atomic<bool> handing_on{false};

// The process that installed the handlers. A child forked from it inherits them, and the
// descriptors of its output, but is not the process whose report they are: in a child the
// handlers only hand the signal on.
std::atomic<pid_t> reporting_process{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

bool in_reporting_process() {
    return ::getpid() == reporting_process.load(std::memory_order_relaxed);
}

// Hands the signal on to the action the process had before: a fault that the processor raised
// recurs at the same instruction when the handler returns, and reaches that action with its own
// details; a signal sent by a process (abort() sends itself one), or one that does not recur, is
// sent again, and is delivered once the handler has returned.
void pass_on(int signal_number, const siginfo_t* info, SignalKind kind) {
    handing_on.store(true, std::memory_order_seq_cst);
    ::sigaction(signal_number, &previous_action(signal_number), nullptr);
    if (kind == SignalKind::Termination || was_sent(info)) {
        ::raise(signal_number);
    }
}

// The output of abrupt ends that a harness registered.
struct RegisteredOutput {
    void (*write_held_back)(void*) noexcept = nullptr;
    int (*error_fd)(void*) noexcept = nullptr;
    void* context = nullptr;
};

// Set while no writer can see it: before it is published, and once the writers that used the
// last registration are done.
RegisteredOutput registered_output;

// The registered output, if any, and the number of writers using it; the output is not let go
// while any does.
std::atomic<const RegisteredOutput*> abrupt_end_output{nullptr};
std::atomic<int> abrupt_end_writers{0};
static_assert(std::atomic<const RegisteredOutput*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void write_to(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t result = ::write(fd, text.data(), text.size());
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(result));
    }
}

// The process that registered the output: a child forked from it writes nothing of it.
std::atomic<pid_t> abrupt_end_process{0};

// Writes out what the registered output holds back, then `line`, if not empty, on its error
// descriptor (standard error without one). In a child forked from the process that registered
// the output, writes nothing.
void write_at_abrupt_end(std::string_view line) noexcept {
    // Sequentially consistent, as the end of a registration is: either the end sees this
    // writer, or this writer sees that the output is gone.
    abrupt_end_writers.fetch_add(1, std::memory_order_seq_cst);
    const RegisteredOutput* const output = abrupt_end_output.load(std::memory_order_seq_cst);
    if (output == nullptr) {
        write_to(STDERR_FILENO, line);
    } else if (::getpid() == abrupt_end_process.load(std::memory_order_seq_cst)) {
        output->write_held_back(output->context);
        write_to(output->error_fd(output->context), line);
    }
    abrupt_end_writers.fetch_sub(1, std::memory_order_seq_cst);
}

// "(signal 11, Segmentation fault)" in a crash's line; "signal 15 (Terminated)" elsewhere.
void append_signal(SignalSafeLine& line, int signal_number, bool in_parentheses) {
    line.append(in_parentheses ? "(signal " : "signal ");
    line.append_decimal(static_cast<unsigned>(signal_number));
    line.append(in_parentheses ? ", " : " (");
    line.append(signal_description(signal_number));
    line.append(")");
}

// The line of a crash: the test whose thread crashed; else, on a thread that runs no test, the
// tests that were running; else nothing (the process is not running tests).
void report_crash(int signal_number, const siginfo_t* info, const void* context) {
    SignalSafeLine line;
    // Plain data of the crashing thread's own, set up before the test ran.
    const std::string_view test_name = current_thread.test_name;
    if (!test_name.empty()) {
        line.append("error: test ");
        line.append(test_name);
        if (is_stack_overflow(signal_number, info, context)) {
            line.append(" overflowed its stack\n");
        } else {
            line.append(" crashed: ");
            append_signal(line, signal_number, false);
            line.append("\n");
        }
    } else {
        std::array<std::string_view, named_tests_limit> space;
        const auto running = running_test_names(space);
        if (!running.empty()) {
            line.append("error: the process crashed ");
            append_signal(line, signal_number, true);
            line.append(" on a thread of its own while ");
            line.append_tests(running, running.size() == 1 ? " was running\n" : " were running\n");
        }
    }
    write_at_abrupt_end(line.text());
}

// The line of a signal that ends the process, with the tests that were running, if any.
void report_termination(int signal_number) {
    SignalSafeLine line;
    line.append("error: the process was ended by ");
    append_signal(line, signal_number, false);
    std::array<std::string_view, named_tests_limit> space;
    const auto running = running_test_names(space);
    if (running.empty()) {
        line.append("\n");
    } else {
        line.append(" while ");
        line.append_tests(running, running.size() == 1 ? " was running\n" : " were running\n");
    }
    write_at_abrupt_end(line.text());
}

// Whether the signal ends the process even where its action is to ignore it: a fault recurs,
// and the system then ends the process; abort() puts back the default action and raises
// SIGABRT again.
bool ends_the_process_though_ignored(int signal_number, SignalKind kind, const siginfo_t* info) {
    return kind == SignalKind::Crash && (!was_sent(info) || signal_number == SIGABRT);
}

extern "C" void on_watched_signal(int signal_number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    const SignalKind kind = watched_signals[position_of(signal_number)].kind;
    // Ignored, the signal would not have ended the process: it is ignored still.
    if (is_ignored(previous_action(signal_number))
        && !ends_the_process_though_ignored(signal_number, kind, info)) {
        errno = saved_errno;
        return;
    }
    if (in_reporting_process()) {
        switch (kind) {
            case SignalKind::Crash: report_crash(signal_number, info, context); break;
            case SignalKind::Termination: report_termination(signal_number); break;
        }
    }
    pass_on(signal_number, info, kind);
    errno = saved_errno;
}

std::atomic<std::terminate_handler> previous_terminate{nullptr};

// std::terminate (an exception that escaped a thread, a noexcept function that threw): what the
// report holds back goes out before the handler it replaced writes its message and aborts,
// whereupon the abort is reported as a crash.
[[noreturn]] void on_terminate() {
    if (in_reporting_process()) {
        write_at_abrupt_end({});
    }
    if (const std::terminate_handler previous = previous_terminate.load()) {
        previous();
    }
    std::abort();
}

bool is_handler(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &on_watched_signal;
}

// Whether the handler takes the signal over from `current`: at first from any action but an
// ignored termination (the process is not to end by it); later only from the actions that a
// test put back, the default (a crash's, a termination's) and ignoring (a crash's: a fault
// then ends the process all the same), never from a handler of the test's own.
bool takes_over(SignalKind kind, const struct sigaction& current, bool first) {
    switch (kind) {
        case SignalKind::Crash: return first || is_default(current) || is_ignored(current);
        case SignalKind::Termination: return is_default(current) || (first && !is_ignored(current));
    }
    return false;
}

void take_signals(bool first) {
    // One caller at a time: two that both found a signal's default action would otherwise both
    // install the handler, and the second would keep the handler as the action to hand on to.
    static std::mutex taking;
    const std::lock_guard lock(taking);
    struct sigaction action {};
    action.sa_sigaction = &on_watched_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < watched_signals.size(); ++i) {
        const int signal_number = watched_signals[i].number;
        struct sigaction current {};
        if (handing_on.load(std::memory_order_seq_cst)
            || ::sigaction(signal_number, nullptr, &current) != 0 || is_handler(current)
            || !takes_over(watched_signals[i].kind, current, first)) {
            continue;
        }
        ::sigaction(signal_number, &action, &previous_actions[i]);
    }
}

}  // namespace

void give_back_signals() {
    handing_on.store(true, std::memory_order_seq_cst);
    for (std::size_t i = 0; i < watched_signals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(watched_signals[i].number, nullptr, &current) == 0 && is_handler(current)) {
            ::sigaction(watched_signals[i].number, &previous_actions[i], nullptr);
        }
    }
}

void install_crash_reporting() {
    static std::once_flag installed;
    bool first = false;
    std::call_once(installed, [&] {
        first = true;
        reporting_process.store(::getpid(), std::memory_order_relaxed);
        previous_terminate.store(std::set_terminate(&on_terminate));
    });
    take_signals(first);
}

void register_abrupt_end_output(void (*write_held_back)(void* context) noexcept,
                                int (*error_fd)(void* context) noexcept, void* context) {
    abrupt_end_process.store(::getpid(), std::memory_order_seq_cst);
    registered_output = {
        .write_held_back = write_held_back, .error_fd = error_fd, .context = context};
    abrupt_end_output.store(&registered_output, std::memory_order_seq_cst);
}

void unregister_abrupt_end_output() {
    abrupt_end_output.store(nullptr, std::memory_order_seq_cst);
    while (abrupt_end_writers.load(std::memory_order_seq_cst) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void write_out_held_back() noexcept {
    write_at_abrupt_end({});
}

void write_abrupt_end_line(std::string_view line) noexcept {
    write_at_abrupt_end(line);
}

std::string_view signal_description(int signal_number) {
    switch (signal_number) {
        case SIGSEGV: return "Segmentation fault";
        case SIGBUS: return "Bus error";
        case SIGFPE: return "Floating point exception";
        case SIGILL: return "Illegal instruction";
        case SIGABRT: return "Aborted";
        case SIGKILL: return "Killed";
        case SIGTERM: return "Terminated";
        case SIGINT: return "Interrupt";
        case SIGQUIT: return "Quit";
        case SIGPIPE: return "Broken pipe";
        case SIGALRM: return "Alarm clock";
        case SIGTRAP: return "Trace/breakpoint trap";
        case SIGSYS: return "Bad system call";
        case SIGHUP: return "Hangup";
        case SIGUSR1: return "User defined signal 1";
        case SIGUSR2: return "User defined signal 2";
        case SIGXCPU: return "CPU time limit exceeded";
        case SIGXFSZ: return "File size limit exceeded";
        default: return "unknown signal";
    }
}

}  // namespace quor_runtime
