/*
 * Lets a caller get a reporter by its format and use it through the Reporter interface, without
 * including any of the concrete classes.
 */
#pragma once
// The reporter of each report format.

#include <memory>

#include "quor-harness/src/output_sink.hpp"
#include "quor-harness/src/report_options.hpp"
#include "quor-harness/src/reporter.hpp"
#include "quor-harness/src/settings.hpp"

namespace quor_harness {

[[nodiscard]] std::unique_ptr<Reporter> make_reporter(ReportFormat format, OutputSink& out,
                                                      const ReportOptions& options);

}  // namespace quor_harness
