#pragma once
// The --logfile: one more report of the run, one line per finished test, "{result} {name}".

#include <expected>
#include <memory>
#include <string>

#include "quor/harness/io_error.hpp"
#include "report/reporter.hpp"

namespace quor_harness {

inline constexpr std::string_view logfile_warning = "warning: `--logfile` is deprecated";

// "ok {name}\n", "failed {name}\n", "ignored {name}\n" or "ignored: {message} {name}\n".
[[nodiscard]] std::string log_line(const CompletedTest& test);

// Creates or truncates the file.
[[nodiscard]] std::expected<std::unique_ptr<Reporter>, IoError> make_log_file_reporter(
    const std::string& path);

}  // namespace quor_harness
