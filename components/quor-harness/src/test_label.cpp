/*
 * Builds the start of a test's report line, with the mode after the name when test_mode_label
 * finds one.
 */
#include "quor-harness/src/test_label.hpp"

#include <variant>

#include <fmt/format.h>

namespace quor_harness {

// The first match wins: a test with an expected failure is "must fail" even if compile_fail or
// no_run is set too.
std::optional<std::string_view> test_mode_label(const TestEntry& test) {
    if (!std::holds_alternative<NoExpectedFailure>(test.expected_failure)) {
        return must_fail_label;
    }
    if (test.compile_fail) {
        return must_fail_to_build_label;
    }
    if (test.no_run) {
        return build_only_label;
    }
    return std::nullopt;
}

std::string report_line_start(const TestEntry& test) {
    if (const auto label = test_mode_label(test)) {
        return fmt::format("test {} - {} ... ", test.name, *label);
    }
    return fmt::format("test {} ... ", test.name);
}

}  // namespace quor_harness
