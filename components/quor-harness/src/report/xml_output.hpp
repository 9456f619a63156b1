#pragma once
// The XML output file that a test runner may name: the junit report of the run (the same
// document that --format junit writes) goes there as well, whatever the console's format.

#include <expected>
#include <memory>
#include <string>

#include "quor/harness/io_error.hpp"
#include "report/reporter.hpp"

namespace quor_harness {

// The file is written whole or not at all: the document goes to a temporary file beside it
// (file_sink.hpp), which takes the file's place once the run's report is complete. A run that
// ends any other way (a crash, an exit, an io error) leaves the path as it was.
[[nodiscard]] std::expected<std::unique_ptr<Reporter>, IoError> make_xml_output_reporter(
    const std::string& path, const ReportOptions& options);

}  // namespace quor_harness
