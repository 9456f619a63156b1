#pragma once
// Tests in processes of their own. The harness starts its own executable afresh for each test
// (never a fork of a process that has threads), with an internal request in the environment to
// run exactly that test; the child runs it as the harness would in-process, without capture of
// its own, and hands its result back over a pipe. The parent captures everything the child
// writes to descriptors 1 and 2, so output of any origin is the test's, and a child that
// crashes, exits early or runs over its time limit fails its test while the run goes on.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "quor/harness/environment.hpp"
#include "quor/harness/registry.hpp"
#include "result.hpp"
#include "settings.hpp"

namespace quor_harness {

struct Isolation {
    // A test still running after this long is killed and fails.
    std::optional<std::chrono::seconds> time_limit;
};

// From the isolation and time-limit variables; nothing when tests run in-process. A malformed
// time limit is refused with the message returned.
[[nodiscard]] std::expected<std::optional<Isolation>, std::string> read_isolation(
    const RunSettings& settings, const Environment& environment);

struct ChildRequest {
    bool capture = true;
    std::optional<std::size_t> stack_size;  // of the thread that runs the test in the child
    std::optional<std::chrono::seconds> time_limit;
};

// Runs `entry` in a new process of this executable and waits for it. Called on a thread of the
// parent's own; safe to call from several at once.
[[nodiscard]] CompletedTest run_test_in_child(const TestEntry& entry, const ChildRequest& request);

// When this process was started to run one test of `registry`, runs it, hands its result to
// the parent and ends the process. Returns when the process was started for anything else.
void run_as_child_if_asked(Registry registry, const Environment& environment);

}  // namespace quor_harness
