#pragma once
// The state of the test that runs on a thread: the failures of the checks that let it go on
// (QUOR_EXPECT..., assert.hpp), and its request to be skipped (QUOR_SKIP). A harness opens a
// RunningTestScope on the thread that runs a test, and reads what the test left there once the
// test has ended.
//
// Only the test's own thread has this state. On any other thread (one that the test started, a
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

// What a test left for the harness to judge it by.
struct TestRecord {
    // The text of each failed check that let the test go on (its message and context lines), in
    // the order they failed.
    std::vector<std::string> failures;
    // Set by the first request to skip the test, even if the test caught the skip and went on.
    std::optional<std::string> skip_reason;
};

// Writes the report of a failed check that lets the test go on where the thread's output goes,
//   "\nthread '{name}' ({id}) check failed at {file}:{line}:{column}:\n{message}\n"
// with the context lines under the message and the backtrace or the once-per-process note after
// it, as `fail` does, and records the failure in the running test. Without a running test on
// this thread, it is `fail(message, where)`.
void record_failure(std::string_view message,
                    std::source_location where = std::source_location::current());

// Ends the running test, which is then reported as ignored with `reason` (its line ends shown as
// spaces), unless a check of it has failed: such a test fails, and the skip adds the line
// "note: the test asked to be skipped after failed checks, which fail it: {reason}" to its
// output. Throws TestSkip; without a running test on this thread, aborts (`fail`) instead.
[[noreturn]] void skip_test(std::string_view reason,
                            std::source_location where = std::source_location::current());

// While alive, the calling thread runs a test, whose checks record their failures here.
class RunningTestScope {
public:
    RunningTestScope() noexcept;
    ~RunningTestScope();
    RunningTestScope(const RunningTestScope&) = delete;
    RunningTestScope& operator=(const RunningTestScope&) = delete;

    [[nodiscard]] const TestRecord& record() const noexcept { return record_; }

private:
    friend void record_failure(std::string_view message, std::source_location where);
    friend void skip_test(std::string_view reason, std::source_location where);

    TestRecord record_;
    RunningTestScope* outer_;
};

template <class... Args>
[[noreturn]] void skip_test_at(std::source_location where, fmt::format_string<Args...> format,
                               Args&&... args) {
    skip_test(fmt::format(format, std::forward<Args>(args)...), where);
}

}  // namespace quor_runtime

// QUOR_SKIP("reason") or QUOR_SKIP("format", args...): the reason in fmt's syntax.
#define QUOR_SKIP(...) ::quor_runtime::skip_test_at(::std::source_location::current(), __VA_ARGS__)
