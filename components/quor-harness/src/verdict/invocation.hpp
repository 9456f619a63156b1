#pragma once
// Running one test's entry function on the calling thread, and judging how it ended.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quor/harness/registry.hpp"
#include "quor/runtime/capture.hpp"
#include "settings/property_settings.hpp"
#include "verdict/result.hpp"

namespace quor_harness {

struct Returned {};
// The entry function returned a failure: its own, an error value's (adapt_result), a property's.
struct ReturnedFailure {
    TestFailure failure;
};
struct Aborted {
    std::string message;  // the abort's message; the failure hook has reported it
};
struct Threw {
    std::string description;  // what() of the escaped exception
};
struct Skipped {
    std::string reason;  // the skip's own; the context's, when there is one, comes first
};

using RawOutcome = std::variant<Returned, ReturnedFailure, Aborted, Threw, Skipped>;

// How the entry function ended, and what the test's checks left in its context meanwhile.
struct Invocation {
    RawOutcome outcome;
    std::vector<std::string> failed_checks = {};
    std::optional<std::string> skip_reason = std::nullopt;
};

// Applies the entry's `expected_failure` to the invocation. Any failure, recorded or final, fails
// the test (or lets one that must fail pass); a test that failed nothing and asked to be skipped
// is ignored with its reason, whether or not it must fail; any other passes.
[[nodiscard]] TestResult judge(const TestEntry& entry, const Invocation& invocation);

// Runs the test on the calling thread in a test context of its own (test_run_context.hpp), with
// `property` for the properties it runs, capturing its output into `capture` unless it is null;
// `deadline`, when the checks that wait for a process of their own (quor/harness/death.hpp) kill
// it (waiting_deadline below).
// An escaped exception is reported on the (captured) standard error, much as the failure hook
// reports an abort; a fatal signal meanwhile is reported as a crash of the test.
[[nodiscard]] CompletedTest run_test_here(
    const TestEntry& entry, std::shared_ptr<quor_runtime::CaptureBuffer> capture,
    const PropertySettings& property,
    std::optional<std::chrono::steady_clock::time_point> deadline);

// When a process that a test waits for is killed: a tenth of the test's time limit before the test
// is given up, so that the test can still say why it failed. None without a time limit.
[[nodiscard]] std::optional<std::chrono::steady_clock::time_point> waiting_deadline(
    std::chrono::steady_clock::time_point started, std::optional<std::chrono::seconds> time_limit);

}  // namespace quor_harness
