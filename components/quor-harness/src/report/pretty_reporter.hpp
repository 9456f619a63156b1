#pragma once
// The pretty report: one line per test, begun before it starts when one thread runs tests.

#include <memory>

#include "report/reporter.hpp"

namespace quor_harness {

[[nodiscard]] std::unique_ptr<Reporter> make_pretty_reporter(ReportStreams streams,
                                                             ReportOptions options);

}  // namespace quor_harness
