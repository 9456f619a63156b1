#pragma once
// How one test ended, as the report shows it.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quor/harness/registry.hpp"

namespace quor_harness {

// The kind's name in the junit report (its failure's `type`) and in the record an isolated
// test's process hands back.
[[nodiscard]] constexpr std::string_view failure_kind_name(FailureKind kind) {
    switch (kind) {
        case FailureKind::Assertion: return "assertion";
        case FailureKind::Error: return "error";
        case FailureKind::Exception: return "exception";
        case FailureKind::Crash: return "crash";
        case FailureKind::Exit: return "exit";
        case FailureKind::TimedOut:
        case FailureKind::OverCriticalTime: return "time-limit";
        case FailureKind::UnexpectedPass: return "unexpected-pass";
        case FailureKind::WrongFailure: return "wrong-failure-message";
        case FailureKind::Harness: return "harness";
    }
    return "harness";
}

inline constexpr FailureKind every_failure_kind[] = {FailureKind::Assertion,
                                                     FailureKind::Error,
                                                     FailureKind::Exception,
                                                     FailureKind::Crash,
                                                     FailureKind::Exit,
                                                     FailureKind::TimedOut,
                                                     FailureKind::OverCriticalTime,
                                                     FailureKind::UnexpectedPass,
                                                     FailureKind::WrongFailure,
                                                     FailureKind::Harness};

// "time-limit" names two kinds and reads as the first, TimedOut: a test's own process reports
// neither (its parent kills it at the time limit, and judges its time).
[[nodiscard]] constexpr std::optional<FailureKind> failure_kind_named(std::string_view name) {
    for (const FailureKind kind : every_failure_kind) {
        if (failure_kind_name(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

struct Passed {};
// Failed as its own output shows. `message` is the failure's whole text: the failed check's
// message, the error value's report form, the exception's description, the last line that the
// harness added to an isolated test's output.
struct Failed {
    FailureKind kind;
    std::string message;
};
// Failed for a reason the test's own output does not show (e.g. it passed but must fail); the
// report adds the reason as a note under the captured output.
struct FailedWithNote {
    FailureKind kind = FailureKind::Harness;
    std::string note;
};
// Not run, or skipped by the test itself; `message` is the reason it was marked with, or the
// reason it gave.
struct Ignored {
    std::optional<std::string> message;
};

[[nodiscard]] inline Ignored ignored_with(std::optional<std::string_view> message) {
    return Ignored{message ? std::optional<std::string>(*message) : std::nullopt};
}
// Passed, but ran over the critical time threshold of its kind, with --ensure-time.
struct OverCriticalTime {};

using TestResult = std::variant<Passed, Failed, FailedWithNote, Ignored, OverCriticalTime>;

// Every kind of failure counts alike in the tally and the exit status.
[[nodiscard]] inline bool is_failure(const TestResult& result) {
    return std::holds_alternative<Failed>(result) || std::holds_alternative<FailedWithNote>(result)
           || std::holds_alternative<OverCriticalTime>(result);
}

[[nodiscard]] inline bool is_ignored(const TestResult& result) {
    return std::holds_alternative<Ignored>(result);
}

// The reason the harness gives for a failure that the test's output does not show.
[[nodiscard]] inline std::optional<std::string_view> failure_note(const TestResult& result) {
    if (const auto* failed = std::get_if<FailedWithNote>(&result)) {
        return failed->note;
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

inline constexpr std::string_view over_critical_time_message = "time limit exceeded";

// What a failed test's result says of its failure: its kind and whole text.
struct FailureSummary {
    FailureKind kind;
    std::string_view message;
};

[[nodiscard]] inline std::optional<FailureSummary> failure_summary(const TestResult& result) {
    if (const auto* failed = std::get_if<Failed>(&result)) {
        return FailureSummary{failed->kind, failed->message};
    }
    if (const auto* failed = std::get_if<FailedWithNote>(&result)) {
        return FailureSummary{failed->kind, failed->note};
    }
    if (std::holds_alternative<OverCriticalTime>(result)) {
        return FailureSummary{FailureKind::OverCriticalTime, over_critical_time_message};
    }
    return std::nullopt;
}

// The line that sums a failure's text up: its first line that is not empty.
[[nodiscard]] inline std::string_view first_line(std::string_view text) {
    const auto begin = text.find_first_not_of('\n');
    if (begin == std::string_view::npos) {
        return {};
    }
    text.remove_prefix(begin);
    return text.substr(0, text.find('\n'));
}

// `output`, then `line` on a line of its own: the line that the harness adds to the output of a
// test that it failed itself (a process that crashed, a thread left running).
[[nodiscard]] inline std::string with_final_line(std::string output, std::string_view line) {
    if (!output.empty() && !output.ends_with('\n')) {
        output.push_back('\n');
    }
    return output.append(line).append("\n");
}

// A try of a test that failed, after which the test ran again (QUOR_TEST_RETRIES).
struct FailedTry {
    TestResult result;  // a failure
    std::string output;
    std::chrono::nanoseconds duration{};
};

// A test's last try. `result`, `output` and `duration` are that try's own.
struct CompletedTest {
    const TestEntry* entry;
    TestResult result;
    std::string output;  // captured output; empty when not captured
    std::chrono::nanoseconds duration{};
    // The tries before the last, in order, each failed; empty unless the test was run again.
    std::vector<FailedTry> earlier_tries = {};
};

// Counted from 1.
[[nodiscard]] inline std::size_t try_number(const CompletedTest& test) {
    return test.earlier_tries.size() + 1;
}

// Passed on a retry, after a failed try.
[[nodiscard]] inline bool is_flaky(const CompletedTest& test) {
    return !test.earlier_tries.empty() && !is_failure(test.result) && !is_ignored(test.result);
}

// The failure of the test's first try: the one that a flaky test's report names, and the first
// of a test that failed every try. Nothing for a test whose first try did not fail.
[[nodiscard]] inline std::optional<FailureSummary> first_failure(const CompletedTest& test) {
    return failure_summary(test.earlier_tries.empty() ? test.result
                                                      : test.earlier_tries.front().result);
}

}  // namespace quor_harness
