#pragma once
// The XML output file that a test runner may name: the junit report of the run (the same
// document that --format junit writes) goes there as well, whatever the console's format.

#include <memory>
#include <optional>
#include <string>

#include "quor-harness/src/io_error.hpp"
#include "quor-harness/src/report_options.hpp"
#include "quor-harness/src/reporter.hpp"

namespace quor_harness {

// With a file named: creates or truncates it and makes `reporter` a fan-out to the reporter it
// was and to a junit reporter writing that file. Without: leaves `reporter` as it is.
[[nodiscard]] WriteResult add_xml_output(std::unique_ptr<Reporter>& reporter,
                                         const std::optional<std::string>& xml_output_file,
                                         const ReportOptions& options);

}  // namespace quor_harness
