#pragma once
// The first lines of the pretty and terse reports: "\nrunning {n} test(s){seed}\n".

#include <string>

#include "quor-harness/src/reporter.hpp"

namespace quor_harness {

[[nodiscard]] std::string run_start_line(const RunStart& start);

// "test {name} has been running for over {seconds} seconds\n"
[[nodiscard]] std::string still_running_line(const TestEntry& test,
                                             std::chrono::seconds running_for);

}  // namespace quor_harness
