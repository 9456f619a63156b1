#pragma once
// The junit report: one JUnit XML document when the run ends (docs/junit-report.md).

#include <memory>
#include <string_view>

#include "report/reporter.hpp"

namespace quor_harness {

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
