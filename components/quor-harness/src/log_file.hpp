#pragma once
// The --logfile: one line per finished test, "{result} {name}".

#include <expected>
#include <string>

#include "quor-harness/src/io_error.hpp"
#include "quor-harness/src/test_result.hpp"

namespace quor_harness {

inline constexpr std::string_view logfile_warning = "warning: `--logfile` is deprecated";

// "ok {name}\n", "failed {name}\n", "ignored {name}\n" or "ignored: {message} {name}\n".
[[nodiscard]] std::string log_line(const CompletedTest& test);

class LogFile {
public:
    // Creates or truncates the file.
    [[nodiscard]] static std::expected<LogFile, IoError> create(const std::string& path);

    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&&) = delete;
    ~LogFile();

    [[nodiscard]] WriteResult record(const CompletedTest& test);

private:
    explicit LogFile(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace quor_harness
