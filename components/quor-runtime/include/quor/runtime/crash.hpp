#pragma once
// Naming the test that crashed: a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) on a
// thread that runs a test writes one line on standard error,
//   "error: test {name} crashed: signal {number} ({description})"
// or, for a fault just below the thread's stack,
//   "error: test {name} overflowed its stack"
// and the signal then goes on to the action the process had for it before (a handler of the
// program's or of a sanitizer's; else the default, which ends the process by that signal). A
// fatal signal on any other thread goes straight on to that action.

#include <string_view>

namespace quor_runtime {

// Installs the process-wide handlers, keeping the actions they replace; later calls do nothing.
void install_crash_reporting();

// Where the line of an abrupt end goes: a crash's line here, and in the harness the line of an
// exit asked for by a test. A harness whose report holds bytes back on their way to their
// descriptor registers one, so that those bytes come out first, in order, and the line goes to
// the report's own error descriptor, whatever a test made of descriptors 1 and 2.
class AbruptEndOutput {
public:
    // Writes out every byte held back. Runs in a signal handler, on any thread, perhaps while
    // another thread is writing the report: async-signal-safe, and takes no lock.
    virtual void write_held_back() noexcept = 0;
    // The descriptor of the line.
    [[nodiscard]] virtual int error_fd() const noexcept = 0;

protected:
    ~AbruptEndOutput() = default;
};

// While alive, `output` is the process's abrupt-end output (one at a time); without one, the
// line goes to standard error and nothing is held back. The destructor waits for a writer that
// is still using the output (a crash on another thread) to be done with it.
class AbruptEndOutputScope {
public:
    explicit AbruptEndOutputScope(AbruptEndOutput& output);
    ~AbruptEndOutputScope();
    AbruptEndOutputScope(const AbruptEndOutputScope&) = delete;
    AbruptEndOutputScope& operator=(const AbruptEndOutputScope&) = delete;
};

// Has the registered output write out what it holds back. Async-signal-safe.
void write_out_held_back() noexcept;

// The same, then `line` on the registered output's error descriptor. Async-signal-safe.
void write_abrupt_end_line(std::string_view line) noexcept;

// While alive, a fatal signal on the calling thread is reported as a crash of `test_name`,
// which must outlive the thread (a registry name does). Threads that `spawn` starts from this
// thread are reported under the same name. An overflow of the thread's own stack is reported
// only when the thread has an alternate signal stack (see ThreadOptions::signal_stack).
class CrashReportScope {
public:
    explicit CrashReportScope(std::string_view test_name);
    ~CrashReportScope();
    CrashReportScope(const CrashReportScope&) = delete;
    CrashReportScope& operator=(const CrashReportScope&) = delete;

private:
    std::string_view previous_;
};

// The name under which a crash of the calling thread is reported; empty when none.
[[nodiscard]] std::string_view crash_report_name();

// "Segmentation fault" for SIGSEGV and the like; "unknown signal" for a number it does not know.
[[nodiscard]] std::string_view signal_description(int signal_number);

}  // namespace quor_runtime
