#pragma once
// How one test ended, as the report shows it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quor/harness/registry.hpp"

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

// Every kind of failure counts alike in the tally and the exit status.
[[nodiscard]] inline bool is_failure(const TestResult& result) {
    return std::holds_alternative<Failed>(result)
           || std::holds_alternative<FailedWithMessage>(result)
           || std::holds_alternative<TimeLimitExceeded>(result);
}

[[nodiscard]] inline bool is_ignored(const TestResult& result) {
    return std::holds_alternative<Ignored>(result);
}

// The reason the harness gives for a failure that the test's output does not show.
[[nodiscard]] inline std::optional<std::string_view> failure_note(const TestResult& result) {
    if (const auto* failed = std::get_if<FailedWithMessage>(&result)) {
        return failed->message;
    }
    return std::nullopt;
}

// The reason an ignored test was marked with, if any.
[[nodiscard]] inline std::optional<std::string_view> ignore_message(const TestResult& result) {
    if (const auto* ignored = std::get_if<Ignored>(&result)) {
        return ignored->message;
    }
    return std::nullopt;
}

struct CompletedTest {
    const TestEntry* entry;
    TestResult result;
    std::string output;  // captured output; empty when not captured
    std::chrono::nanoseconds duration{};
};

}  // namespace quor_harness
