#pragma once
// The state of the test that runs on a thread, in one place. A harness opens a TestContext on
// the thread that runs a test, once, where the test starts to run, and reads what the test left
// there once the test has ended. While it is open:
// - a crash of the thread, or of a thread that `spawn` starts from it, is reported as a crash of
//   the test (crash.hpp), and an exit asked for there names the test;
// - the test counts among the running tests that the line of a crash elsewhere, or of a signal
//   that ends the process, names (running_tests.hpp);
// - the failures of the checks that let the test go on (QUOR_EXPECT..., assert.hpp) and its
//   request to be skipped (QUOR_SKIP) are kept in it.
//
// Only the test's own thread has a context. On any other thread (one that the test started, a
// program's own code, a test of another framework) a failed QUOR_EXPECT has nowhere to be
// recorded and aborts as QUOR_ASSERT does, and QUOR_SKIP aborts with
// "a test can only be skipped from its own thread: {reason}".

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quor/runtime/running_tests.hpp"

namespace quor_runtime {

// Thrown by skip_test to end the running test at once. Like TestAbort, it does not derive from
// std::exception, so that handlers for ordinary exceptions never catch it.
class TestSkip {
public:
    explicit TestSkip(std::string reason) : reason_(std::move(reason)) {}
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

// Writes the report of a failed check that lets the test go on where the thread's output goes,
//   "\nthread '{name}' ({id}) check failed at {file}:{line}:{column}:\n{message}\n"
// with the context lines under the message and the backtrace or the once-per-process note after
// it, as `fail` does, and keeps the failure in the test's context. Without a test context on
// this thread, it is `fail(message, where)`.
void record_failure(std::string_view message,
                    std::source_location where = std::source_location::current());

// Ends the running test, which is then reported as ignored with `reason` (its line ends shown as
// spaces), unless a check of it has failed: such a test fails, and the skip adds the line
// "note: the test asked to be skipped after failed checks, which fail it: {reason}" to its
// output. Throws TestSkip; without a test context on this thread, aborts (`fail`) instead.
[[noreturn]] void skip_test(std::string_view reason,
                            std::source_location where = std::source_location::current());

// While alive, the calling thread runs the test `test_name`, which must outlive the context (a
// registry name does). A harness may derive its own, to keep beside it what the run tells the
// test.
class TestContext {
public:
    explicit TestContext(std::string_view test_name);
    virtual ~TestContext();
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    [[nodiscard]] std::string_view test_name() const noexcept { return test_name_; }
    // The text of each failed check that let the test go on (its message and context lines), in
    // the order they failed.
    [[nodiscard]] const std::vector<std::string>& failed_checks() const noexcept {
        return failed_checks_;
    }
    // Set by the first request to skip the test, even if the test caught the skip and went on.
    [[nodiscard]] const std::optional<std::string>& skip_reason() const noexcept {
        return skip_reason_;
    }

private:
    friend void record_failure(std::string_view message, std::source_location where);
    friend void skip_test(std::string_view reason, std::source_location where);

    std::string_view test_name_;
    RunningTestMark running_;
    std::vector<std::string> failed_checks_;
    std::optional<std::string> skip_reason_;
    // What the thread had before the context opened.
    TestContext* outer_;
    std::string_view outer_test_name_;
};

// The context of the test that the calling thread runs; null on any other thread.
[[nodiscard]] TestContext* current_test_context() noexcept;

// The test that the calling thread belongs to: the one it runs, or the one that ran on the
// thread that started it (spawn); empty when none. A crash of the thread is reported under this
// name.
[[nodiscard]] std::string_view test_of_this_thread() noexcept;

template <class... Args>
[[noreturn]] void skip_test_at(std::source_location where, fmt::format_string<Args...> format,
                               Args&&... args) {
    skip_test(fmt::format(format, std::forward<Args>(args)...), where);
}

}  // namespace quor_runtime

// QUOR_SKIP("reason") or QUOR_SKIP("format", args...): the reason in fmt's syntax.
#define QUOR_SKIP(...) ::quor_runtime::skip_test_at(::std::source_location::current(), __VA_ARGS__)
