#pragma once
// The tally of a run so far: counts only; each report keeps what else it needs.

#include <chrono>
#include <cstddef>

#include "test/result.hpp"

namespace quor_harness {

struct RunState {
    std::size_t total = 0;  // selected tests
    std::size_t filtered_out = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t measured = 0;
    std::chrono::nanoseconds elapsed{};

    [[nodiscard]] std::size_t reported() const { return passed + failed + ignored + measured; }

    void record(const TestResult& result) {
        if (is_failure(result)) {
            ++failed;
        } else if (is_ignored(result)) {
            ++ignored;
        } else {
            ++passed;
        }
    }
};

}  // namespace quor_harness
