#pragma once
// One entry of a test registry: constant data, built at compile time.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "quor/harness/durations.hpp"

namespace quor_harness {

struct NoExpectedFailure {
    constexpr bool operator==(const NoExpectedFailure&) const = default;
};
struct AnyFailure {
    constexpr bool operator==(const AnyFailure&) const = default;
};
struct FailureContaining {
    std::string_view text;
    constexpr bool operator==(const FailureContaining&) const = default;
};
using ExpectedFailure = std::variant<NoExpectedFailure, AnyFailure, FailureContaining>;

enum class TestKind { Unit, Integration, Documentation, Unspecified };

// What made a test fail; the junit report names it.
enum class FailureKind {
    Assertion,         // a failed check or an arithmetic overflow aborted it
    Error,             // it returned an error value (or a failure text of its own)
    Exception,         // an exception escaped it
    Crash,             // its process ended by a signal
    Exit,              // its process exited before reporting, or with a failure status after
    TimedOut,          // it was still running at the per-test time limit: its process was
                       // killed, or in-process its thread was left running
    OverCriticalTime,  // it passed, but over the critical time threshold of its kind, with
                       // --ensure-time
    UnexpectedPass,    // it must fail, and it passed
    WrongFailure,      // it must fail with a given text, and failed with another
    Harness,           // the harness could not run it
};

// How a test's entry function failed: the kind of failure, and its text, which the console
// reports never show. A must-fail expectation is held to the text; the junit report gives it as
// the failure's, unless the failure came from an error value through adapt_result, whose report
// form it gives instead. A text alone is a failure of kind Error.
struct TestFailure {
    TestFailure(std::string text) : text(std::move(text)) {}
    TestFailure(const char* text) : text(text) {}
    TestFailure(FailureKind kind, std::string text,
                std::optional<std::string> error_report_form = std::nullopt)
        : kind(kind), text(std::move(text)), error_report_form(std::move(error_report_form)) {}

    FailureKind kind = FailureKind::Error;
    std::string text;
    std::optional<std::string> error_report_form;
};

// What a test's entry function returns: success, or how it failed.
using TestOutcome = std::expected<void, TestFailure>;
using TestFunction = TestOutcome (*)();

// The cases of one definition, each a test of its own: the rows of a table, the types of a list
// (registration.hpp). `label(index)` is the last part of the case's name, `run(index)` runs it.
struct TestCases {
    std::size_t (*count)() = nullptr;
    std::string_view (*label)(std::size_t index) = nullptr;
    TestOutcome (*run)(std::size_t index) = nullptr;
};

struct TestEntry {
    std::string_view name;
    bool ignore = false;
    std::optional<std::string_view> ignore_message = std::nullopt;
    std::string_view source_path;
    std::size_t start_line = 0;
    std::size_t start_col = 0;
    std::size_t end_line = 0;
    std::size_t end_col = 0;
    ExpectedFailure expected_failure = NoExpectedFailure{};
    bool compile_fail = false;
    bool no_run = false;
    TestKind kind = TestKind::Unit;
    TestFunction function = nullptr;
    // A definition of cases has `cases` and no function. The program's registry holds a test per
    // case in its place: the definition's entry with `cases`, the case's index and label, and the
    // name `name::label`; it runs `cases->run(case_index)`.
    const TestCases* cases = nullptr;
    std::size_t case_index = 0;
    std::string_view case_label = {};
    // The test's own time limit, over the run's (QUOR_TEST_TIMEOUT); from 1 to 1,000,000,000
    // seconds.
    std::optional<std::chrono::seconds> time_limit = std::nullopt;
    // No other test runs while this one runs: it starts once every test before it has ended,
    // and the tests after it start once it has ended (each of its tries).
    bool exclusive = false;
};

// The name of the test's definition: a case's name without its label, any other test's name.
[[nodiscard]] constexpr std::string_view defined_name(const TestEntry& entry) {
    std::string_view name = entry.name;
    const std::string_view label = entry.case_label;
    if (entry.cases != nullptr && name.size() >= label.size() + 2 && name.ends_with(label)
        && name.substr(0, name.size() - label.size()).ends_with("::")) {
        name.remove_suffix(label.size() + 2);
    }
    return name;
}

using Registry = std::span<const TestEntry* const>;

// Byte-wise ascending order of full names, which exact filtering relies on.
[[nodiscard]] constexpr bool is_sorted_by_name(Registry registry) {
    for (std::size_t index = 1; index < registry.size(); ++index) {
        if (!(registry[index - 1]->name < registry[index]->name)) {
            return false;
        }
    }
    return true;
}

}  // namespace quor_harness
