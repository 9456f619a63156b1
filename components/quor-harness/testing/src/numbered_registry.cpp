/*
 * Builds a registry of tests that share one function and differ in their zero-padded numbers, so
 * names sort as text in number order.
 */
#include "quor/harness/testing/numbered_registry.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quor_harness_testing {

GeneratedRegistry numbered_registry(std::size_t count, quor_harness::TestFunction function) {
    // Exactly 100,000 is allowed, as numbering from 0 ends at bench::t99999.
    if (count > 100'000) {
        throw std::invalid_argument(
            fmt::format("{} numbered tests; five digits number 100,000", count));
    }
    std::vector<GeneratedTest> tests;
    tests.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        tests.push_back({.name = fmt::format("bench::t{:05}", i), .function = function});
    }
    return GeneratedRegistry(std::move(tests));
}

}  // namespace quor_harness_testing
