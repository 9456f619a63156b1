/*
 * Maps a report format to a new reporter of the matching class, which the caller then owns. Each
 * is built from the same sink and options.
 */
#include "quor-harness/src/report_formats.hpp"

#include <utility>

#include "quor-harness/src/json_reporter.hpp"
#include "quor-harness/src/junit_reporter.hpp"
#include "quor-harness/src/pretty_reporter.hpp"
#include "quor-harness/src/terse_reporter.hpp"

namespace quor_harness {

std::unique_ptr<Reporter> make_reporter(ReportFormat format, OutputSink& out,
                                        const ReportOptions& options) {
    switch (format) {
        case ReportFormat::Pretty:
            return std::make_unique<PrettyReporter>(out, options);
        case ReportFormat::Terse:
            return std::make_unique<TerseReporter>(out, options);
        case ReportFormat::Json:
            return std::make_unique<JsonReporter>(out, options);
        case ReportFormat::Junit:
            return std::make_unique<JunitReporter>(out, options);
    }
    // Reached only by a value that is no listed case, which is undefined behaviour: a new format
    // needs its own case above.
    std::unreachable();
}

}  // namespace quor_harness
