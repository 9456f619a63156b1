/*
 * Adds a junit report file to a run's reporting. The caller's reporter is replaced by a fan-out
 * that holds it and a second reporter, which owns the file and forwards each event to the junit
 * reporter, handing back its write result.
 */
#include "quor-harness/src/xml_output.hpp"

#include <utility>

#include "quor-harness/src/file_sink.hpp"
#include "quor-harness/src/junit_reporter.hpp"
#include "quor-harness/src/multi_reporter.hpp"

namespace quor_harness {
namespace {

// The junit reporter together with the file it writes.
class JunitFileReporter final : public Reporter {
public:
    // The junit reporter is given the member file_, not the parameter, which has been moved from
    // by then.
    JunitFileReporter(FileSink file, const ReportOptions& options)
        : file_(std::move(file)), junit_(file_, options) {}

    WriteResult list_tests(std::span<const SelectedTest> tests) override {
        return junit_.list_tests(tests);
    }
    WriteResult run_started(const RunStart& start) override { return junit_.run_started(start); }
    WriteResult test_started(const TestEntry& test) override { return junit_.test_started(test); }
    WriteResult test_still_running(const TestEntry& test,
                                   std::chrono::seconds running_for) override {
        return junit_.test_still_running(test, running_for);
    }
    WriteResult test_finished(const CompletedTest& test, const RunState& state) override {
        return junit_.test_finished(test, state);
    }
    WriteResult run_finished(const RunState& state) override {
        return junit_.run_finished(state);
    }

private:
    FileSink file_;  // declared first, so that it outlives the reporter writing it
    JunitReporter junit_;
};

}  // namespace

WriteResult add_xml_output(std::unique_ptr<Reporter>& reporter,
                           const std::optional<std::string>& xml_output_file,
                           const ReportOptions& options) {
    // Without a file name the reporter stays as it is, and that is a success.
    if (!xml_output_file) {
        return {};
    }
    // Opened before the reporter is moved, so that on an error the caller still holds its own
    // reporter unchanged.
    auto file = FileSink::create(*xml_output_file);
    if (!file) {
        return std::unexpected(file.error());
    }
    auto fan_out = std::make_unique<MultiReporter>();
    fan_out->add(std::move(reporter));
    fan_out->add(std::make_unique<JunitFileReporter>(std::move(*file), options));
    // The move above left the caller's pointer null; from here it owns the fan-out.
    reporter = std::move(fan_out);
    return {};
}

}  // namespace quor_harness
