#pragma once
// A run that a test ends early by calling exit() or quick_exit() must not end with the status
// it asked for (a failed run would read as a pass with exit(0)): while a guard is alive, or a
// test it saw start is still running, any exit of the process writes out what the report holds
// back, then one line on the harness's standard error naming the tests that were running and
// the status asked for, and ends the process with the failure status instead. (_exit() ends the
// process at once, beyond any guard's reach.)
//
// A test left running past its time limit keeps running when its run has finished. The exit by
// which the harness then ends the process, on the thread that ran the tests, keeps its status
// but runs no destructor of static objects, which the test's thread may still be using.
//
// Both are ends that only an exit handler sees (ends/run_end.hpp lists them with the others).

#include <string_view>

namespace quor_harness {

class ExitGuard {
public:
    ExitGuard();
    ~ExitGuard();
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;

    // `name` must outlive the run (a registry name does). Before the test's thread starts. (The
    // line of a crash or of a signal that ends the process names the tests whose context is open,
    // quor/runtime/test_context.hpp.)
    void test_started(std::string_view name);
    // Not for a test left running: it stays registered while the process lives.
    void test_ended(std::string_view name);
};

}  // namespace quor_harness
