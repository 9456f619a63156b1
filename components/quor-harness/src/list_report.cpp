/*
 * Builds the plain list of tests: a line for each, then a count such as "2 tests, 0 benchmarks".
 */
#include "quor-harness/src/list_report.hpp"

#include <fmt/format.h>

namespace quor_harness {
namespace {

// Only 1 is singular, so 0 gives "0 tests".
std::string count_of(std::size_t n, std::string_view noun) {
    return n == 1 ? fmt::format("1 {}", noun) : fmt::format("{} {}s", n, noun);
}

}  // namespace

std::string list_text(std::span<const SelectedTest> tests) {
    std::string text;
    for (const SelectedTest& test : tests) {
        text += fmt::format("{}: test\n", test.entry->name);
    }
    // The blank line parts names from count; an empty list has only the count.
    if (!tests.empty()) {
        text += "\n";
    }
    text += fmt::format("{}, {}\n", count_of(tests.size(), "test"), count_of(0, "benchmark"));
    return text;
}

}  // namespace quor_harness
