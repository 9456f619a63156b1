#pragma once
// The run in GitHub Actions' job summary (GITHUB_STEP_SUMMARY names the file that GitHub shows
// as markdown): when the run ends, a short summary appended to the file, after what the job's
// earlier steps and programs wrote there: the program's verdict and counts, and a table of the
// tests that failed or passed only on a retry, with where each is defined and the first line of
// its first failure.

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "quor/harness/io_error.hpp"
#include "report/reporter.hpp"

namespace quor_harness {

// The table shows this many tests at most (failed ones first), and a failure's first line up to
// this many bytes: GitHub refuses a step's summary over a mebibyte.
inline constexpr std::size_t summary_rows = 100;
inline constexpr std::size_t summary_line_bytes = 200;

// Opens the file when the run starts (creating it if need be), so that a file that cannot be
// written ends the run before any test runs; the summary is written in one piece at the end.
[[nodiscard]] std::expected<std::unique_ptr<Reporter>, IoError> make_step_summary_reporter(
    const std::string& path, std::string program_name);

}  // namespace quor_harness
