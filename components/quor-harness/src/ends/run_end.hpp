#pragma once
// Every way a run of the harness ends, and the one place that turns each into what the user
// sees: a message on standard error and the exit status (docs/report-contract.md).

#include <source_location>
#include <string>
#include <variant>

#include "quor/harness/io_error.hpp"
#include "quor/harness/output_sink.hpp"

namespace quor_harness {

// The help text was shown, the tests were listed, or every selected test passed: status 0.
struct Succeeded {};
// A selected test failed; the report says which: status 101.
struct TestsFailed {};
// The command line, the environment or the registry was refused before anything ran:
// "error: {message}" on standard error, status 101.
struct Refusal {
    std::string message;
};
// A setting so wrong that the harness cannot go on (a malformed thread count or stack size,
// found once a run needs it): reported through the runtime's failure hook on the calling
// thread, from where it was found, which ends the process with status 101.
struct FatalSetting {
    std::string message;
    std::source_location where = std::source_location::current();
};
// IoError: a write of the report, the log file or a test runner's file failed:
// "error: io error when listing tests: {debug form}" on standard error, status 101; or a test
// took away a descriptor that a report is written to (IoError::descriptor_taken):
// "error: a test closed the descriptors the report is written to", status 101.

using RunEnd = std::variant<Succeeded, TestsFailed, Refusal, IoError, FatalSetting>;

// Writes out what the report holds back, then the end's message, if it has one, and returns the
// exit status. A report that cannot be written out whole ends a run that would have ended well
// with the io error. A fatal setting does not return: the failure hook aborts the calling thread
// (quor_runtime::TestAbort).
[[nodiscard]] int end_run(const RunEnd& end, OutputSink& out, OutputSink& err);

}  // namespace quor_harness
