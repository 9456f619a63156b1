#include "report/pretty_reporter.hpp"

#include "report/console_text.hpp"

namespace quor_harness {
namespace {

class PrettyReporter final : public ConsoleReporterBase {
public:
    using ConsoleReporterBase::ConsoleReporterBase;

    // With one thread, a test's line is begun before it starts, so that a test that hangs
    // shows its name.
    WriteResult test_started(const TestEntry& test) override {
        return one_thread() ? out().write(report_line_start(test)) : WriteResult{};
    }

    // With one thread the running test's line is already begun: nothing may come between.
    WriteResult test_still_running(const TestEntry& test,
                                   std::chrono::seconds running_for) override {
        return one_thread() ? WriteResult{} : out().write(still_running_line(test, running_for));
    }

    WriteResult test_finished(const CompletedTest& test, const RunState&) override {
        record(test);
        std::string line = one_thread() ? "" : report_line_start(*test.entry);
        line += result_text(test.result, options().colour);
        line += time_suffix(test, options().report_time_thresholds, options().colour);
        line += "\n";
        return out().write(line);
    }
};

}  // namespace

std::unique_ptr<Reporter> make_pretty_reporter(ReportStreams streams, ReportOptions options) {
    return std::make_unique<PrettyReporter>(streams, std::move(options));
}

}  // namespace quor_harness
