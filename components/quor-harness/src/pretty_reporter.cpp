#include "quor-harness/src/pretty_reporter.hpp"

#include <type_traits>

#include "quor-harness/src/colour.hpp"
#include "quor-harness/src/list_report.hpp"
#include "quor-harness/src/report_end.hpp"
#include "quor-harness/src/run_start_line.hpp"
#include "quor-harness/src/test_label.hpp"

namespace quor_harness {

std::string result_text(const TestResult& result, bool colour) {
    return std::visit(
        [&](const auto& r) -> std::string {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Passed>) {
                return paint("ok", Colour::Green, colour);
            } else if constexpr (std::is_same_v<R, Failed> || std::is_same_v<R, FailedWithMessage>) {
                return paint("FAILED", Colour::Red, colour);
            } else {
                static_assert(std::is_same_v<R, Ignored>);
                std::string text = paint("ignored", Colour::Yellow, colour);
                if (r.message) {
                    text.append(", ").append(*r.message);
                }
                return text;
            }
        },
        result);
}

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
    line += result_text(test.result, colour_);
    line += "\n";
    return out_.write(line);
}

WriteResult PrettyReporter::run_finished(const RunState& state) {
    return out_.write(report_end(state, show_output_, colour_));
}

}  // namespace quor_harness
