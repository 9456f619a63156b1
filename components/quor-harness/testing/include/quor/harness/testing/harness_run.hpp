#pragma once
// Running the harness inside a test, and masking what varies from run to run.

#include <map>
#include <string>
#include <vector>

#include "quor/harness/run_harness.hpp"

namespace quor_harness_testing {

struct HarnessRun {
    int status = -1;
    std::string out;
    std::string err;
    std::string printed;  // what the tests printed outside the harness's capture
};

struct RunRequest {
    std::vector<std::string> arguments;  // without the program name
    std::map<std::string, std::string, std::less<>> environment = {};
    quor_harness::HarnessLimits limits = {};
    bool out_is_terminal = false;
};

// Runs the harness over `registry` with program name "fixture".
[[nodiscard]] HarnessRun run_in_process(quor_harness::Registry registry, const RunRequest& request);

// Runs the harness as the development toolchain may: with the bootstrap variable set and
// "-Z unstable-options" before `arguments`, one thread unless `arguments` say otherwise.
[[nodiscard]] HarnessRun unstable_run(
    quor_harness::Registry registry, std::vector<std::string> arguments,
    std::map<std::string, std::string, std::less<>> environment = {});

// "finished in 0.12s" becomes "finished in X.XXs", a test's " <0.012s>" " <X.XXXs>", and
// "time":0.012 in a json report "time":X.XXX.
[[nodiscard]] std::string mask_times(const std::string& text);
// "thread 'x' (1234) panicked" becomes "thread 'x' (ID) panicked", and likewise for exceptions
// and checks that failed and let the test go on.
[[nodiscard]] std::string mask_thread_ids(const std::string& text);
// "panicked at file:12:5:" becomes "panicked at file:L:C:", and likewise "check failed at".
[[nodiscard]] std::string mask_source_positions(const std::string& text);
// All three.
[[nodiscard]] std::string masked(const std::string& text);

// A command line as a test's name shows it: the arguments, each in brackets.
[[nodiscard]] std::string shown(const std::vector<std::string>& arguments);

// Uses up the runtime's once-per-process backtrace note, so that every failure report that
// follows has the same form whichever test runs first.
void consume_backtrace_note();

}  // namespace quor_harness_testing
