#pragma once
// The tally of a run so far, which the reporters read.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "quor-harness/src/test_result.hpp"

namespace quor_harness {

struct NamedOutput {
    std::string_view name;
    std::string output;
};

struct RunState {
    std::size_t total = 0;  // selected tests
    std::size_t filtered_out = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t measured = 0;
    std::vector<NamedOutput> successes;  // in the order the tests finished
    std::vector<NamedOutput> failures;
    std::vector<NamedOutput> time_failures;  // passed, but over their time limit
    std::chrono::nanoseconds elapsed{};

    [[nodiscard]] std::size_t reported() const { return passed + failed + ignored + measured; }

    void record(const CompletedTest& test);
};

}  // namespace quor_harness
