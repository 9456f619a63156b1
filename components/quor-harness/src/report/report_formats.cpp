/*
 * Maps the chosen format to the factory that builds its reporter, handing on the streams and
 * moving the options into it.
 */
#include "report/report_formats.hpp"

#include <utility>

#include "report/json_reporter.hpp"
#include "report/junit_reporter.hpp"
#include "report/pretty_reporter.hpp"
#include "report/terse_reporter.hpp"

namespace quor_harness {

std::unique_ptr<Reporter> make_reporter(ReportFormat format, ReportStreams streams,
                                        ReportOptions options) {
    switch (format) {
        case ReportFormat::Pretty: return make_pretty_reporter(streams, std::move(options));
        case ReportFormat::Terse: return make_terse_reporter(streams, std::move(options));
        case ReportFormat::Json: return make_json_reporter(streams, std::move(options));
        case ReportFormat::Junit: return make_junit_reporter(streams, std::move(options));
    }
    // Each case returns and there is no default: a new format needs its own case, as reaching this
    // line is undefined behaviour.
    std::unreachable();
}

}  // namespace quor_harness
