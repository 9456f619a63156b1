#pragma once
// One entry of a test registry: constant data, built at compile time.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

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

// What a test's entry function returns: success, or a failure text that the console reports
// never show. The junit report gives it as the failure's text, unless the failure came from an
// error value through adapt_result, whose report form it gives instead.
using TestOutcome = std::expected<void, std::string>;
using TestFunction = TestOutcome (*)();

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
    // The test's own time limit, over the run's (QUOR_TEST_TIMEOUT); from 1 to 1,000,000,000
    // seconds.
    std::optional<std::chrono::seconds> time_limit = std::nullopt;
};

using Registry = std::span<const TestEntry* const>;

// Byte-wise ascending order of full names, which exact filtering relies on.
[[nodiscard]] constexpr bool is_sorted_by_name(Registry registry) {
    return std::is_sorted(registry.begin(), registry.end(),
                          [](const TestEntry* a, const TestEntry* b) { return a->name < b->name; })
           && std::adjacent_find(
                  registry.begin(), registry.end(),
                  [](const TestEntry* a, const TestEntry* b) { return a->name == b->name; })
                  == registry.end();
}

}  // namespace quor_harness
