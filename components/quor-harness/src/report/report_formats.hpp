#pragma once
// The report formats, each a reporter private to its file (pretty_reporter.hpp, terse, json,
// junit), made by the format that the command line names (settings/report_format.hpp).

#include <memory>

#include "report/reporter.hpp"
#include "settings/report_format.hpp"

namespace quor_harness {

[[nodiscard]] std::unique_ptr<Reporter> make_reporter(ReportFormat format, ReportStreams streams,
                                                      ReportOptions options);

}  // namespace quor_harness
