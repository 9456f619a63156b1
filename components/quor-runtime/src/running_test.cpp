/*
 * Tracks the test running on each thread and notes its non-fatal failures and skips in its record.
 * record_failure returns to the test after noting a failure, while skip_test always leaves by an
 * exception.
 */
#include "quor/runtime/running_test.hpp"

#include <algorithm>

#include "failure_report.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/print.hpp"

namespace quor_runtime {
namespace {

// The scope of the test running on this thread, if any.
thread_local RunningTestScope* running = nullptr;

}  // namespace

// Remembers the scope it replaces, so nested scopes must end in reverse order and on the same
// thread.
RunningTestScope::RunningTestScope() noexcept : outer_(std::exchange(running, this)) {}

RunningTestScope::~RunningTestScope() {
    running = outer_;
}

void record_failure(std::string_view message, std::source_location where) {
    if (running == nullptr || failures_are_quiet()) {
        // fail throws, so `running` is not null below.
        fail(message, where);
    }
    std::string text = with_context(message);
    print_stderr(failure_report("check failed", text, where));
    running->record_.failures.push_back(std::move(text));
}

void skip_test(std::string_view reason, std::source_location where) {
    std::string one_line(reason);
    std::ranges::replace_if(
        one_line, [](char c) { return c == '\n' || c == '\r'; }, ' ');
    if (running == nullptr) {
        fail("a test can only be skipped from its own thread: " + one_line, where);
    }
    if (!running->record_.failures.empty()) {
        print_stderr(fmt::format(
            "note: the test asked to be skipped after failed checks, which fail it: {}\n",
            one_line));
    }
    // The first reason is kept if a test asks again.
    if (!running->record_.skip_reason) {
        running->record_.skip_reason = one_line;
    }
    throw TestSkip(std::move(one_line));
}

}  // namespace quor_runtime
