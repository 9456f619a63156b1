#pragma once
// Tests in processes of their own. Each test's process is forked by the fork server, a process
// forked from the harness when it started, before it had a thread of its own
// (fork_server.hpp), or, where a fork cannot be made safe, started afresh from the program's
// file; either way with instructions in the environment to run exactly that test. The process
// runs it as the harness would in-process, without capture of its own, and hands its report
// back over a pipe (child_protocol.hpp). The harness captures everything the process writes to
// descriptors 1 and 2, so output of any origin is the test's, and a process that crashes, exits
// early or runs over its time limit fails its test while the run goes on (child_process.hpp).

#include <chrono>
#include <optional>

#include "isolation/child_process.hpp"
#include "quor/harness/environment.hpp"
#include "quor/harness/registry.hpp"

namespace quor_harness {

// When this process was started to run one test of `registry`, runs it, hands its report to
// the harness that started it and ends the process. Returns when the process was started for
// anything else.
void run_as_child_if_asked(Registry registry, const Environment& environment);

}  // namespace quor_harness
