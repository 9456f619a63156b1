#pragma once
// The harness as a function: reads the command line, selects, runs and reports the tests of a
// registry, and returns the exit status (0, or 101 when a test failed or the command line or a
// write was refused). The environment and both output streams are injected.

#include <chrono>
#include <span>
#include <string>

#include "quor/harness/environment.hpp"
#include "quor/harness/exit_status.hpp"
#include "quor/harness/output_sink.hpp"
#include "quor/harness/registry.hpp"

namespace quor_harness {

struct HarnessLimits {
    // With more than one thread, a test running this long gets a line saying so.
    std::chrono::milliseconds still_running_after{std::chrono::seconds(60)};
};

// `command_line` starts with the program name. A malformed thread-count variable aborts the
// calling thread through the runtime's failure hook (quor_runtime::TestAbort).
[[nodiscard]] int run_harness(Registry registry, std::span<const std::string> command_line,
                              const Environment& environment, OutputSink& out, OutputSink& err,
                              const HarnessLimits& limits = {});

}  // namespace quor_harness
