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
#include <mutex>
#include <thread>

namespace quor_runtime {
namespace {

constexpr std::array fatal_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A fault this close to the stack pointer of the thread that made it is taken for an overflow
// of that thread's stack: frames are written just below the stack pointer, and a large frame may
// step over the guard page.
constexpr std::uintptr_t overflow_reach = 64 * 1024;

// What the signal handler may read of the crashing thread: plain data, set up in advance.
struct ThreadCrashState {
    const char* name = nullptr;
    std::size_t name_size = 0;
};

thread_local ThreadCrashState crash_state;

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
    [[nodiscard]] std::string_view text() const { return {buffer_.data(), size_}; }

private:
    std::array<char, 1024> buffer_{};
    std::size_t size_ = 0;
};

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

// The actions the handlers replaced, by position in `fatal_signals`; set before the handlers
// are, and only read after.
std::array<struct sigaction, fatal_signals.size()> previous_actions{};

const struct sigaction& previous_action(int signal_number) {
    const auto found = std::ranges::find(fatal_signals, signal_number);
    return previous_actions[static_cast<std::size_t>(found - fatal_signals.begin())];
}

// Hands the signal on to the action the process had before: a fault that the processor raised
// recurs at the same instruction when the handler returns, and reaches that action with its own
// details; a signal sent by a process (abort() sends itself one) is sent again, and is delivered
// once the handler has returned.
void pass_on(int signal_number, const siginfo_t* info) {
    ::sigaction(signal_number, &previous_action(signal_number), nullptr);
    if (info == nullptr || info->si_code <= 0) {
        ::raise(signal_number);
    }
}

// The registered output of abrupt ends, if any, and the number of writers using it; the
// output is not let go while any does.
std::atomic<AbruptEndOutput*> abrupt_end_output{nullptr};
std::atomic<int> abrupt_end_writers{0};
static_assert(std::atomic<AbruptEndOutput*>::is_always_lock_free);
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

// Writes out what the registered output holds back, then `line`, if not empty, on its error
// descriptor (standard error without one).
void write_at_abrupt_end(std::string_view line) noexcept {
    // Sequentially consistent, as the scope's release is: either the scope sees this writer, or
    // this writer sees that the output is gone.
    abrupt_end_writers.fetch_add(1, std::memory_order_seq_cst);
    AbruptEndOutput* const output = abrupt_end_output.load(std::memory_order_seq_cst);
    int fd = STDERR_FILENO;
    if (output != nullptr) {
        output->write_held_back();
        fd = output->error_fd();
    }
    write_to(fd, line);
    abrupt_end_writers.fetch_sub(1, std::memory_order_seq_cst);
}

extern "C" void on_fatal_signal(int signal_number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    const ThreadCrashState& state = crash_state;
    if (state.name_size != 0) {
        SignalSafeLine line;
        line.append("error: test ");
        line.append(std::string_view(state.name, state.name_size));
        if (is_stack_overflow(signal_number, info, context)) {
            line.append(" overflowed its stack\n");
        } else {
            line.append(" crashed: signal ");
            line.append_decimal(static_cast<unsigned>(signal_number));
            line.append(" (");
            line.append(signal_description(signal_number));
            line.append(")\n");
        }
        write_at_abrupt_end(line.text());
    }
    pass_on(signal_number, info);
    errno = saved_errno;
}

}  // namespace

void install_crash_reporting() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = &on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
            ::sigaction(fatal_signals[i], &action, &previous_actions[i]);
        }
    });
}

AbruptEndOutputScope::AbruptEndOutputScope(AbruptEndOutput& output) {
    abrupt_end_output.store(&output, std::memory_order_seq_cst);
}

AbruptEndOutputScope::~AbruptEndOutputScope() {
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

CrashReportScope::CrashReportScope(std::string_view test_name) : previous_(crash_report_name()) {
    crash_state.name = test_name.data();
    crash_state.name_size = test_name.size();
}

CrashReportScope::~CrashReportScope() {
    crash_state.name = previous_.data();
    crash_state.name_size = previous_.size();
}

std::string_view crash_report_name() {
    return {crash_state.name, crash_state.name_size};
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
