#include "console_text.hpp"
#include "report_formats.hpp"

namespace quor_harness {
namespace {

class PrettyReporter final : public ReporterBase {
public:
    using ReporterBase::ReporterBase;

    // A run's first line begins with a line end of its own; a list's does not, and its first
    // name must not be glued onto the warning.
    WriteResult deprecation_warning(std::string_view warning, Activity activity) override {
        return out().write(std::string(warning) + (activity == Activity::Listing ? "\n" : ""));
    }

    WriteResult run_started(const RunStart& start) override {
        one_thread_ = start.thread_count == 1;
        return out().write(run_start_line(start));
    }

    // With one thread, a test's line is begun before it starts, so that a test that hangs
    // shows its name.
    WriteResult test_started(const TestEntry& test) override {
        return one_thread_ ? out().write(report_line_start(test)) : WriteResult{};
    }

    // With one thread the running test's line is already begun: nothing may come between.
    WriteResult test_still_running(const TestEntry& test,
                                   std::chrono::seconds running_for) override {
        return one_thread_ ? WriteResult{} : out().write(still_running_line(test, running_for));
    }

    WriteResult test_finished(const CompletedTest& test, const RunState&) override {
        sections_.record(test);
        std::string line = one_thread_ ? "" : report_line_start(*test.entry);
        line += result_text(test.result, options().colour);
        line += time_suffix(test, options().report_time, options().colour);
        line += "\n";
        return out().write(line);
    }

    WriteResult run_finished(const RunState& state) override {
        return out().write(sections_.text(state, options().show_output, options().colour));
    }

private:
    bool one_thread_ = false;
    EndSections sections_;
};

}  // namespace

std::unique_ptr<Reporter> make_pretty_reporter(ReportStreams streams, ReportOptions options) {
    return std::make_unique<PrettyReporter>(streams, std::move(options));
}

}  // namespace quor_harness
