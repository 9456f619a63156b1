#pragma once
// The harness's side of a test run in a process of its own: the process started, its output and
// report collected, its time limit kept, and how it ended turned into the test's result.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "quor/harness/registry.hpp"
#include "settings/property_settings.hpp"
#include "verdict/result.hpp"

namespace quor_harness {

struct ChildRequest {
    bool capture = true;
    std::optional<std::size_t> stack_size;  // of the thread that runs the test in the child
    std::optional<std::chrono::seconds> time_limit;
    // What the run tells its property tests, handed on to the test's process.
    std::shared_ptr<const PropertySettings> property;
};

// Runs `entry` in a new process of this executable and waits for it. Called on a thread of the
// harness's own; safe to call from several at once.
[[nodiscard]] CompletedTest run_test_in_child(const TestEntry& entry, const ChildRequest& request);

}  // namespace quor_harness
