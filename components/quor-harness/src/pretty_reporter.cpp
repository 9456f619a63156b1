#include "quor-harness/src/pretty_reporter.hpp"

#include "quor-harness/src/list_report.hpp"
#include "quor-harness/src/report_end.hpp"
#include "quor-harness/src/result_text.hpp"
#include "quor-harness/src/run_start_line.hpp"
#include "quor-harness/src/test_label.hpp"
#include "quor-harness/src/time_report.hpp"

namespace quor_harness {

WriteResult PrettyReporter::list_tests(std::span<const SelectedTest> tests) {
    return out_.write(list_text(tests));
}

WriteResult PrettyReporter::run_started(const RunStart& start) {
    one_thread_ = start.thread_count == 1;
    return out_.write(run_start_line(start));
}

WriteResult PrettyReporter::test_started(const TestEntry& test) {
    if (!one_thread_) {
        return {};
    }
    return out_.write(report_line_start(test));
}

WriteResult PrettyReporter::test_still_running(const TestEntry& test,
                                               std::chrono::seconds running_for) {
    return out_.write(still_running_line(test, running_for));
}

WriteResult PrettyReporter::test_finished(const CompletedTest& test, const RunState&) {
    std::string line = one_thread_ ? "" : report_line_start(*test.entry);
    line += result_text(test.result, options_.colour);
    line += time_suffix(test, options_.report_time, options_.colour);
    line += "\n";
    return out_.write(line);
}

WriteResult PrettyReporter::run_finished(const RunState& state) {
    return out_.write(report_end(state, options_.show_output, options_.colour));
}

}  // namespace quor_harness
