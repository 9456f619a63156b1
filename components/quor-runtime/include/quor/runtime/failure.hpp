#pragma once
// Aborting the running test: the failure hook and the exception that unwinds the test.
//
// A failed check, a skip or a shared value that could not be built unwinds the test with an
// exception, through the test's own code: a file of tests, or of code that checks, is built with
// exceptions. Built without (-fno-exceptions), the unwinding would pass over its destructors while
// the harness went on with the fixture's tear-down, so such a file does not compile.
#if !defined(__cpp_exceptions)
#error \
    "a file of quor tests or checks is built with exceptions (not -fno-exceptions): a failed check ends its test by throwing, and code built without exceptions skips its destructors when it does"
#endif

#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace quor_runtime {

// Thrown by `fail` to unwind the running test at once. It deliberately does not derive from
// std::exception, so that handlers for ordinary exceptions never catch it; only the harness
// (on a test's thread) and the process start (on the main thread) do.
class TestAbort {
public:
    explicit TestAbort(std::string message) : message_(std::move(message)) {}
    [[nodiscard]] const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Writes the failure report into the current capture (standard error when nothing captures):
//   "\nthread '{name}' ({id}) panicked at {file}:{line}:{column}:\n{message}\n"
// with the lines of the context scopes open on this thread under the message (context.hpp),
// followed, on the first failure of the process with backtraces off, by the note on how to
// see a backtrace, or, with backtraces on, by the backtrace. Then throws TestAbort, whose message
// is the message and those context lines.
[[noreturn]] void fail(std::string_view message,
                       std::source_location where = std::source_location::current());

// The note is given once per process. A harness that runs each test in a process of its own
// tells each such process whether an earlier one gave it, and learns whether this one did.
[[nodiscard]] bool backtrace_note_given();
void mark_backtrace_note_given();

// While one lives, `fail` on the calling thread writes no report and gives no note: it only
// throws; a check that would let the test go on (QUOR_EXPECT...) throws as `fail` does. For a
// runner that calls a test's body many times and reports once, as a property does.
class QuietFailures {
public:
    QuietFailures() noexcept;
    ~QuietFailures();
    QuietFailures(const QuietFailures&) = delete;
    QuietFailures& operator=(const QuietFailures&) = delete;

private:
    bool previous_;
};

inline constexpr std::string_view backtrace_note =
    "note: run with `QUOR_BACKTRACE=1` environment variable to display a backtrace\n";

}  // namespace quor_runtime
