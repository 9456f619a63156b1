/*
 * Installs a test's context on the thread that runs it and routes that thread's failed checks and
 * skips to it. The constructor saves the thread's former context and name and the destructor puts
 * them back, so contexts nest and must end in reverse order on the thread that made them. Without
 * a context, recording and skipping both turn into a fatal failure.
 */
#include "quor/runtime/test_context.hpp"

#include <algorithm>

#include "failure_report.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/print.hpp"
#include "thread_state.hpp"

namespace quor_runtime {

TestContext::TestContext(std::string_view test_name)
    : test_name_(test_name), running_(test_name), outer_(current_thread.test),
      outer_test_name_(current_thread.test_name) {
    current_thread.test = this;
    // Stored as a view, so the name's characters must outlive the context.
    current_thread.test_name = test_name;
}

TestContext::~TestContext() {
    current_thread.test = outer_;
    current_thread.test_name = outer_test_name_;
}

TestContext* current_test_context() noexcept {
    return current_thread.test;
}

std::string_view test_of_this_thread() noexcept {
    return current_thread.test_name;
}

void record_failure(std::string_view message, std::source_location where) {
    TestContext* const test = current_thread.test;
    // Nowhere to keep the failure, or a QuietFailures is alive: it aborts instead of being
    // recorded.
    if (test == nullptr || failures_are_quiet()) {
        fail(message, where);
    }
    std::string text = with_context(message);
    print_stderr(failure_report("check failed", text, where));
    test->failed_checks_.push_back(std::move(text));
}

void skip_test(std::string_view reason, std::source_location where) {
    std::string one_line(reason);
    // A "\r\n" becomes two spaces, as each character is replaced by itself.
    std::ranges::replace_if(
        one_line, [](char c) { return c == '\n' || c == '\r'; }, ' ');
    TestContext* const test = current_thread.test;
    if (test == nullptr) {
        fail("a test can only be skipped from its own thread: " + one_line, where);
    }
    if (!test->failed_checks_.empty()) {
        print_stderr(fmt::format(
            "note: the test asked to be skipped after failed checks, which fail it: {}\n",
            one_line));
    }
    // A skip that the test caught earlier keeps its reason; the throw below still carries the new
    // one.
    if (!test->skip_reason_) {
        test->skip_reason_ = one_line;
    }
    throw TestSkip(std::move(one_line));
}

}  // namespace quor_runtime
