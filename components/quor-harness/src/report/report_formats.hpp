#pragma once
// The report formats, each a reporter private to its file, made here.

#include <memory>
#include <string_view>

#include "report/reporter.hpp"
#include "settings/settings.hpp"

namespace quor_harness {

[[nodiscard]] std::unique_ptr<Reporter> make_reporter(ReportFormat format, ReportStreams streams,
                                                      ReportOptions options);

// One line per test, begun before it starts when one thread runs tests.
[[nodiscard]] std::unique_ptr<Reporter> make_pretty_reporter(ReportStreams streams,
                                                             ReportOptions options);
// One character per test, rows closed by " {done}/{total}", a line of its own per failed test.
[[nodiscard]] std::unique_ptr<Reporter> make_terse_reporter(ReportStreams streams,
                                                            ReportOptions options);
// JSON Lines as events happen (docs/json-report.md).
[[nodiscard]] std::unique_ptr<Reporter> make_json_reporter(ReportStreams streams,
                                                           ReportOptions options);
// One JUnit XML document when the run ends (docs/junit-report.md).
[[nodiscard]] std::unique_ptr<Reporter> make_junit_reporter(ReportStreams streams,
                                                            ReportOptions options);

// "a::b::c" is the function "c" of the module path "a::b" (empty for a name without "::"):
// the junit report's class name and test name.
struct SplitName {
    std::string_view module_path;
    std::string_view function;
};
[[nodiscard]] SplitName split_name(std::string_view full_name);

}  // namespace quor_harness
