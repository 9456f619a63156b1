#pragma once
// The XML output file that a test runner may name: the junit report of the run (the same
// document that --format junit writes) goes there as well, whatever the console's format.

#include <expected>
#include <memory>
#include <string>

#include "quor/harness/io_error.hpp"
#include "reporter.hpp"

namespace quor_harness {

// Creates or truncates the file; the reporter writes the junit report of the run into it.
[[nodiscard]] std::expected<std::unique_ptr<Reporter>, IoError> make_xml_output_reporter(
    const std::string& path, const ReportOptions& options);

}  // namespace quor_harness
