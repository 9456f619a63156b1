#pragma once
// The tally of a run so far: counts, and whether they fail the run; each report keeps what else
// it needs.

#include <chrono>
#include <cstddef>

#include "verdict/result.hpp"

namespace quor_harness {

struct RunState {
    std::size_t total = 0;  // selected tests
    std::size_t filtered_out = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t measured = 0;
    // Passed on a retry; counted among the passed tests too.
    std::size_t flaky = 0;
    // QUOR_TEST_FLAKY_FAILS: a flaky test fails the run, though it passed.
    bool flaky_fails_run = false;
    std::chrono::nanoseconds elapsed{};

    [[nodiscard]] std::size_t reported() const { return passed + failed + ignored + measured; }

    [[nodiscard]] bool run_failed() const { return failed > 0 || (flaky_fails_run && flaky > 0); }

    void count(const CompletedTest& test) {
        if (is_failure(test.result)) {
            ++failed;
        } else if (is_ignored(test.result)) {
            ++ignored;
        } else {
            ++passed;
            flaky += is_flaky(test) ? 1 : 0;
        }
    }
};

}  // namespace quor_harness
