#pragma once
// How one test ended, as the report shows it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quor-harness/src/test_entry.hpp"

namespace quor_harness {

struct Passed {};
struct Failed {};
// Failed for a reason the test's own output does not show (e.g. it passed but must fail); the
// report adds the reason as a note under the captured output.
struct FailedWithMessage {
    std::string message;
};
struct Ignored {
    std::optional<std::string_view> message;
};
// Passed, but ran over its critical time threshold while time limits were enforced.
struct TimeLimitExceeded {};

using TestResult = std::variant<Passed, Failed, FailedWithMessage, Ignored, TimeLimitExceeded>;

struct CompletedTest {
    const TestEntry* entry;
    TestResult result;
    std::string output;  // captured output; empty when not captured
    std::chrono::nanoseconds duration{};
};

}  // namespace quor_harness
