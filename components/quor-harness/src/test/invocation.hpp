#pragma once
// Running one test's entry function on the calling thread, and judging how it ended.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "quor/harness/registry.hpp"
#include "quor/runtime/capture.hpp"
#include "test/result.hpp"

namespace quor_harness {

struct Returned {};
struct ReturnedFailure {
    std::string text;  // the entry function's failure text
    // The report form of the error value that the result adaptor reported, when the failure
    // came from one.
    std::optional<std::string> error;
};
struct Aborted {
    std::string message;  // the abort's message; the failure hook has reported it
};
struct Threw {
    std::string description;  // what() of the escaped exception
};

using RawOutcome = std::variant<Returned, ReturnedFailure, Aborted, Threw>;

// Calls the entry function, catching whatever it throws; an escaped exception is reported on
// the (captured) standard error, much as the failure hook reports an abort.
[[nodiscard]] RawOutcome call_test_function(const TestEntry& entry);

// Applies the entry's `expected_failure` to the raw outcome.
[[nodiscard]] TestResult judge(const TestEntry& entry, const RawOutcome& outcome);

// Runs the test on the calling thread, capturing its output into `capture` unless it is null.
// A fatal signal meanwhile is reported as a crash of the test.
[[nodiscard]] CompletedTest run_test_here(const TestEntry& entry,
                                          std::shared_ptr<quor_runtime::CaptureBuffer> capture);

}  // namespace quor_harness
