#pragma once
// The terse report: one character per test, rows closed by " {done}/{total}", a line of its own
// per failed test.

#include <memory>

#include "report/reporter.hpp"

namespace quor_harness {

[[nodiscard]] std::unique_ptr<Reporter> make_terse_reporter(ReportStreams streams,
                                                            ReportOptions options);

}  // namespace quor_harness
