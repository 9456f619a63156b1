#pragma once
// Every way a run of the harness ends, and the one place that turns each into what the user
// sees: a message on standard error and the exit status (docs/report-contract.md). Every end that
// can be decided outside a signal or exit handler comes here: the harness's run (run_harness),
// its entry in a program (test_main_static: no process start, an exception that escaped the
// run) and a test's own process (isolation.hpp).
//
// What must stay in a handler, because only a handler sees the end or knows what it is:
// - A fatal signal, on any thread, and a signal that ends the process (the runtime's crash.hpp):
//   its line ("error: test NAME crashed: ...", "... overflowed its stack", "error: the process
//   crashed ... on a thread of its own ...", "error: the process was ended by signal ...") is
//   built in a fixed buffer and written with write(2) from the signal handler, after the bytes
//   that the console holds back (ConsoleOutput, which registers itself for this), on the
//   console's error descriptor (in a test's own process, which has no console, on descriptor
//   2, which the harness that started it reads as the test's output). Nothing else is
//   async-signal-safe. The signal then goes on to the action the process had for it, so the
//   process ends by that signal: no status is chosen.
// - std::terminate (crash.hpp): the held bytes alone, before the C++ library's message; its
//   abort() is then a crash, as above.
// - exit() or quick_exit() called by a test while the run is in progress (run/exit_guard.hpp):
//   only the handlers that exit() and quick_exit() run see the call, and only they know the
//   status asked for. They write "error: the process was asked to exit with status S by test
//   NAME, before the run finished" (or "... to quick_exit ...") after the held bytes, and end
//   the process at once with the failure status (_exit), before the status asked for becomes
//   the process's and before any static object is destroyed under the running tests.
// - The harness's own end past a test left running at its time limit (run/exit_guard.hpp): the
//   status comes from here, but the process is ended by whoever called the harness (exit() in
//   test_main_static, a return from main), and only an exit handler sees that end. It writes
//   out what is held and ends the process with that status by _exit(), without destroying the
//   static objects that the test's thread may still use.
// Below the harness, the runtime's process start (process.hpp) ends a root of its own that
// returns (status 0) or lets an exception escape ("error: {what()}", status 101); in the
// harness's own runs it sees only the abort of a fatal setting (below).

#include <source_location>
#include <string>
#include <variant>

#include "quor/harness/io_error.hpp"
#include "quor/harness/output_sink.hpp"

namespace quor_harness {

// The help text was shown, the tests were listed, or every selected test passed; in a test's
// own process, its report was handed over to the harness that started it: status 0.
struct Succeeded {};
// A selected test failed; the report says which: status 101.
struct TestsFailed {};
// The command line, the environment or the registry was refused before anything ran, or the
// harness was called without the process start, or a test's own process was given instructions
// it cannot follow: "error: {message}" on standard error, status 101.
struct Refusal {
    std::string message;
};
// A setting so wrong that the harness cannot go on (a malformed thread count or stack size,
// found once a run needs it): reported through the runtime's failure hook on the calling
// thread, from where it was found. The abort that the hook throws ends the process with status
// 101 at the process start.
struct FatalSetting {
    std::string message;
    std::source_location where = std::source_location::current();
};
// IoError: a write of the report, the log file or a test runner's file failed:
// "error: io error when listing tests: {debug form}" on standard error, status 101; or a test
// took away a descriptor that a report is written to (IoError::descriptor_taken):
// "error: a test closed the descriptors the report is written to", status 101.

// An exception escaped the harness's run in a program (no memory left, say):
// "error: {what}" on standard error, status 101.
struct EscapedException {
    std::string what;
};
// A test's own process has no report to hand over (its test's thread ended some other way
// than by returning), or could not hand it over: status 101, and no message, since the harness
// that started it tells why in the test's output.
struct NoReport {};

using RunEnd = std::variant<Succeeded, TestsFailed, Refusal, IoError, FatalSetting,
                            EscapedException, NoReport>;

// Writes out what the report holds back, then the end's message, if it has one, and returns the
// exit status. A report that cannot be written out whole ends a run that would have ended well
// with the io error. A fatal setting does not return: the failure hook aborts the calling thread
// (quor_runtime::TestAbort).
[[nodiscard]] int end_run(const RunEnd& end, OutputSink& out, OutputSink& err);

// The same on the process's descriptors 1 and 2, which hold nothing back: for an end that
// comes before the console exists or after it is gone, and for a test's own process, whose
// descriptors the harness that started it reads.
[[nodiscard]] int end_run_on_standard_streams(const RunEnd& end);

}  // namespace quor_harness
