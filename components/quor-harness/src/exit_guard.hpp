#pragma once
// A run that a test ends early by calling exit() must not end with the status it asked for (a
// failed run would read as a pass with exit(0)): while a guard is alive, any exit of the process
// writes out what the report holds back, then one line on the harness's standard error naming
// the tests that were running and the status asked for, and ends the process with the failure
// status instead.

#include <string_view>

namespace quor_harness {

class ExitGuard {
public:
    ExitGuard();
    ~ExitGuard();
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;

    // `name` must outlive the run (a registry name does).
    void test_started(std::string_view name);
    void test_ended(std::string_view name);
};

}  // namespace quor_harness
