/*
 * Reports fatal failures and ends the test by an exception. fail joins the message and the open
 * context lines into one text, which goes both into the printed report and into the TestAbort it
 * throws. Whether a report is printed depends on a flag of the current thread, whereas the flag
 * for the backtrace note is shared by the whole process.
 */
#include "quor/runtime/failure.hpp"

#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "backtrace.hpp"
#include "failure_report.hpp"
#include "quor/runtime/context.hpp"
#include "quor/runtime/print.hpp"
#include "quor/runtime/thread.hpp"
#include "thread_state.hpp"

namespace quor_runtime {
namespace {

std::atomic<bool> note_given{false};

}  // namespace

std::string failure_report(std::string_view event, std::string_view text,
                           std::source_location where) {
    std::string report = fmt::format("\nthread '{}' ({}) {} at {}:{}:{}:\n{}\n",
                                     current_thread_name(), current_thread_id(), event,
                                     where.file_name(), where.line(), where.column(), text);
    if (failure_backtraces_enabled()) {
        report.append(capture_backtrace());
        if (!report.ends_with('\n')) {
            report.push_back('\n');
        }
    } else {
        // The note is given once per process, on its first failure.
        if (!note_given.exchange(true)) {
            report.append(backtrace_note);
        }
    }
    return report;
}

std::string with_context(std::string_view message) {
    std::string text(message);
    if (std::string lines = context_lines(); !lines.empty()) {
        lines.pop_back();  // the report ends the text with its own line end
        text.append("\n").append(lines);
    }
    return text;
}

// Keeps the earlier value so that scopes can nest: when an inner one ends, the flag goes back to
// true and the thread stays quiet until the outer one ends.
QuietFailures::QuietFailures() noexcept
    : previous_(std::exchange(current_thread.quiet_failures, true)) {}

QuietFailures::~QuietFailures() {
    current_thread.quiet_failures = previous_;
}

bool failures_are_quiet() {
    return current_thread.quiet_failures;
}

bool backtrace_note_given() {
    return note_given.load();
}

void mark_backtrace_note_given() {
    note_given.store(true);
}

void fail(std::string_view message, std::source_location where) {
    // The context is gathered before the throw, while its scopes are still open.
    std::string text = with_context(message);
    if (!current_thread.quiet_failures) {
        print_stderr(failure_report("panicked", text, where));
    }
    throw TestAbort(std::move(text));
}

}  // namespace quor_runtime
