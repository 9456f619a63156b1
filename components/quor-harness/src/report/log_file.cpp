/*
 * Turns each finished test into one line of text and writes it straight to a file that the
 * reporter owns, so nothing is held back for the end of the run. The factory opens the file first:
 * on failure it returns the error and no reporter exists, otherwise the open sink moves into the
 * reporter.
 */
#include "report/log_file.hpp"

#include <fmt/format.h>

#include "output/file_sink.hpp"

namespace quor_harness {
namespace {

class LogFileReporter final : public SideReporter {
public:
    explicit LogFileReporter(FileSink file) : file_(std::move(file)) {}

    // Failed tries that are run again are ignored by the base class, so a test tried three times
    // still gets one line.
    WriteResult test_finished(const CompletedTest& test, const RunState&) override {
        return file_.write(log_line(test));
    }
    WriteResult run_finished(const RunState&) override { return {}; }

private:
    FileSink file_;
};

}  // namespace

std::string log_line(const CompletedTest& test) {
    std::string result = "ok";
    if (is_failure(test.result)) {
        result = "failed";
    } else if (is_ignored(test.result)) {
        const auto message = ignore_message(test.result);
        result = message ? fmt::format("ignored: {}", *message) : "ignored";
    }
    return fmt::format("{} {}\n", result, test.entry->name);
}

std::expected<std::unique_ptr<Reporter>, IoError> make_log_file_reporter(const std::string& path) {
    auto file = FileSink::create(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    return std::make_unique<LogFileReporter>(std::move(*file));
}

}  // namespace quor_harness
