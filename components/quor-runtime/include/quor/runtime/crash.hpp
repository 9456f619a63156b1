#pragma once
// Naming the test that crashed: a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) on a
// thread that runs a test writes one line on standard error,
//   "error: test {name} crashed: signal {number} ({description})"
// or, for a fault just below the thread's stack,
//   "error: test {name} overflowed its stack"
// and the process then ends by the same signal, as it would have without the report. A fatal
// signal on any other thread keeps the default behaviour.

#include <string_view>

namespace quor_runtime {

// Installs the process-wide handlers; later calls do nothing.
void install_crash_reporting();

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
