/*
 * Formats the line that opens a report and the one that tells of a slow test.
 */
#include "quor-harness/src/run_start_line.hpp"

#include <fmt/format.h>

namespace quor_harness {

std::string run_start_line(const RunStart& start) {
    const std::string seed =
        start.shuffle_seed ? fmt::format(" (shuffle seed: {})", *start.shuffle_seed) : "";
    // Three tests with seed 42 give "running 3 tests (shuffle seed: 42)"; one test without a seed
    // gives "running 1 test", and none gives "running 0 tests".
    return fmt::format("\nrunning {} {}{}\n", start.test_count,
                       start.test_count == 1 ? "test" : "tests", seed);
}

std::string still_running_line(const TestEntry& test, std::chrono::seconds running_for) {
    return fmt::format("test {} has been running for over {} seconds\n", test.name,
                       running_for.count());
}

}  // namespace quor_harness
