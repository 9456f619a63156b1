#pragma once
// What the process says when it ends abruptly, by a signal or by std::terminate, while it runs
// tests.
//
// A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) on a thread that runs a test (a
// TestContext is open on it, test_context.hpp) or that such a thread started (spawn) writes one
// line on standard error,
//   "error: test {name} crashed: signal {number} ({description})"
// or, for a fault just below the thread's stack,
//   "error: test {name} overflowed its stack" (only on a thread with an alternate signal stack,
//   ThreadOptions::signal_stack);
// on any other thread, while tests run (running_tests.hpp),
//   "error: the process crashed (signal {number}, {description}) on a thread of its own while
//   test {name} was running" ("while tests {name}, {name} were running" for several).
// A signal that ends the process (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ) writes
//   "error: the process was ended by signal {number} ({description})", followed by " while test
//   {name} was running" (or tests) when any is.
// Before the line, whatever the registered output (below) holds back is written out; on
// std::terminate, that alone, before the message of the terminate handler the process had
// before, which then aborts. The signal then goes on to the action the process had for it before
// (a handler of the program's or of a sanitizer's; else the default, which ends the process by
// that signal). A signal that the process ignored before is ignored still, unless the processor
// raised it (a fault ends the process whatever its action).
//
// All of this holds only in the process that installed the handlers: a child forked from it
// writes nothing, and its signals go straight on to their actions.

#include <string_view>

namespace quor_runtime {

// Installs the process-wide handlers, keeping the actions they replace; the handlers of the
// signals that end the process only where the process does not ignore them. Later calls take
// back each signal whose action a test set to the default since (and each fatal signal that a
// test set to be ignored), keeping that action to hand the signal on to; a handler that a test
// installed of its own is left alone.
void install_crash_reporting();

// In a process forked to hand the signals to another owner (a fuzzing engine, which installs
// handlers only where it finds none): puts back the actions that the handlers replaced, and
// takes no signal again.
void give_back_signals();

// Where the line of an abrupt end goes: a crash's line here, and in the harness the line of an
// exit asked for by a test. A harness whose report holds bytes back on their way to their
// descriptor registers its output, so that those bytes come out first, in order, and the line
// goes to the report's own error descriptor, whatever a test made of descriptors 1 and 2.
// `write_held_back(context)` writes out every byte held back: it runs in a signal handler, on
// any thread, perhaps while another thread is writing the report, so it is async-signal-safe
// and takes no lock. `error_fd(context)` is the descriptor of the line, async-signal-safe too.
//
// One output at a time, from its registration to unregister_abrupt_end_output(); without one,
// the line goes to standard error and nothing is held back. In a child forked from the process
// that registered it, nothing is written at all.
void register_abrupt_end_output(void (*write_held_back)(void* context) noexcept,
                                int (*error_fd)(void* context) noexcept, void* context);

// Ends the registration, once a writer that is still using the output (a crash on another
// thread) is done with it: the context may go when this returns.
void unregister_abrupt_end_output();

// Has the registered output write out what it holds back. Async-signal-safe.
void write_out_held_back() noexcept;

// The same, then `line` on the registered output's error descriptor. Async-signal-safe.
void write_abrupt_end_line(std::string_view line) noexcept;

// "Segmentation fault" for SIGSEGV and the like; "unknown signal" for a number it does not know.
[[nodiscard]] std::string_view signal_description(int signal_number);

}  // namespace quor_runtime
