#pragma once
// The json report: JSON Lines as events happen (docs/json-report.md).

#include <memory>

#include "report/reporter.hpp"

namespace quor_harness {

[[nodiscard]] std::unique_ptr<Reporter> make_json_reporter(ReportStreams streams,
                                                           ReportOptions options);

}  // namespace quor_harness
