#pragma once
// The report of a failed check, written where the thread's output goes: by `fail` for a failure
// that aborts the test, by `record_failure` for one that lets it go on.

#include <source_location>
#include <string>
#include <string_view>

namespace quor_runtime {

// "\nthread '{name}' ({id}) {event} at {file}:{line}:{column}:\n{text}\n", followed, on the first
// report of the process with backtraces off, by the note on how to see a backtrace, or, with
// backtraces on, by the backtrace.
[[nodiscard]] std::string failure_report(std::string_view event, std::string_view text,
                                         std::source_location where);

// While a QuietFailures lives on this thread: a failed check writes no report and only throws, as a
// fatal one does, so that it ends the case that a property runs.
[[nodiscard]] bool failures_are_quiet();

// The failure's message, then the lines of the context scopes open on this thread.
[[nodiscard]] std::string with_context(std::string_view message);

}  // namespace quor_runtime
