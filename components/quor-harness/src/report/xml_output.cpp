#include "report/xml_output.hpp"

#include <utility>

#include "output/file_sink.hpp"
#include "report/junit_reporter.hpp"

namespace quor_harness {
namespace {

// The junit reporter together with the file it writes. The file holds the document alone: a
// warning meant for the console never reaches it.
class XmlOutputReporter final : public Reporter {
public:
    XmlOutputReporter(ReplacingFileSink file, const ReportOptions& options)
        : file_(std::move(file)), junit_(make_junit_reporter({file_, file_}, options)) {}

    WriteResult deprecation_warning(std::string_view, Activity) override { return {}; }
    WriteResult list_tests(std::span<const SelectedTest>) override { return {}; }
    WriteResult run_started(const RunStart& start) override { return junit_->run_started(start); }
    WriteResult test_started(const TestEntry& test) override { return junit_->test_started(test); }
    WriteResult test_still_running(const TestEntry& test,
                                   std::chrono::seconds running_for) override {
        return junit_->test_still_running(test, running_for);
    }
    WriteResult try_failed(const CompletedTest& test) override { return junit_->try_failed(test); }
    WriteResult test_finished(const CompletedTest& test, const RunState& state) override {
        return junit_->test_finished(test, state);
    }
    WriteResult run_finished(const RunState& state) override {
        if (const WriteResult written = junit_->run_finished(state); !written) {
            return written;
        }
        return file_.commit();
    }

private:
    ReplacingFileSink file_;  // declared first, so that it outlives the reporter writing it
    std::unique_ptr<Reporter> junit_;
};

}  // namespace

std::expected<std::unique_ptr<Reporter>, IoError> make_xml_output_reporter(
    const std::string& path, const ReportOptions& options) {
    auto file = ReplacingFileSink::create(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    return std::make_unique<XmlOutputReporter>(std::move(*file), options);
}

}  // namespace quor_harness
