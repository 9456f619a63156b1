#pragma once
// The result word of a test's report line.

#include <string>

#include "quor-harness/src/test_result.hpp"

namespace quor_harness {

// "ok", "FAILED", "FAILED (time limit exceeded)", "ignored" or "ignored, {message}", coloured
// when asked.
[[nodiscard]] std::string result_text(const TestResult& result, bool colour);

}  // namespace quor_harness
