#include "quor/runtime/failure.hpp"

#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "backtrace.hpp"
#include "quor/runtime/print.hpp"
#include "quor/runtime/thread.hpp"

namespace quor_runtime {
namespace {

std::string failure_report_header(std::string_view thread_name, long thread_id,
                                  std::source_location where, std::string_view message) {
    return fmt::format("\nthread '{}' ({}) panicked at {}:{}:{}:\n{}\n", thread_name, thread_id,
                       where.file_name(), where.line(), where.column(), message);
}

std::atomic<bool> note_given{false};

thread_local bool quiet = false;

}  // namespace

bool backtrace_note_given() {
    return note_given.load();
}

void mark_backtrace_note_given() {
    note_given.store(true);
}

QuietFailures::QuietFailures() : previous_(std::exchange(quiet, true)) {}

QuietFailures::~QuietFailures() {
    quiet = previous_;
}

void fail(std::string_view message, std::source_location where) {
    if (quiet) {
        throw TestAbort(std::string(message));
    }
    std::string report =
        failure_report_header(current_thread_name(), current_thread_id(), where, message);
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
    print_stderr(report);
    throw TestAbort(std::string(message));
}

}  // namespace quor_runtime
