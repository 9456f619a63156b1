#pragma once
// Running one test's entry function on the calling thread, and judging how it ended.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "quor/harness/registry.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/running_test.hpp"
#include "verdict/property_hook.hpp"
#include "verdict/result.hpp"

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

struct Skipped {
    std::string reason;  // the skip's own; the record's, when there is one, comes first
};
// A test that judged itself, as a property does: its report is in its output.
struct Concluded {
    FailureKind kind;
    std::string message;
};

using RawOutcome = std::variant<Returned, ReturnedFailure, Aborted, Threw, Skipped, Concluded>;

// How the entry function ended, and what the test's checks left on its thread meanwhile.
struct Invocation {
    RawOutcome outcome;
    quor_runtime::TestRecord record;
};

// Calls the entry function, catching whatever it throws, with `property` for the properties it
// runs; an escaped exception is reported on the (captured) standard error, much as the failure
// hook reports an abort.
[[nodiscard]] Invocation call_test_function(const TestEntry& entry,
                                            const PropertySettings& property);

// Applies the entry's `expected_failure` to the invocation. Any failure, recorded or final, fails
// the test (or lets one that must fail pass); a test that failed nothing and asked to be skipped
// is ignored with its reason, whether or not it must fail; any other passes.
[[nodiscard]] TestResult judge(const TestEntry& entry, const Invocation& invocation);

// Runs the test on the calling thread, capturing its output into `capture` unless it is null.
// A fatal signal meanwhile is reported as a crash of the test.
[[nodiscard]] CompletedTest run_test_here(const TestEntry& entry,
                                          std::shared_ptr<quor_runtime::CaptureBuffer> capture,
                                          const PropertySettings& property);

}  // namespace quor_harness
