/*
 * Prints the short form of a run: one painted character for a passed or ignored test, and a line
 * of its own for other results. A row grows across calls, so row_length_ counts the characters in
 * the open row, while reported_ and total_ hold what its closing progress needs when no RunState
 * is at hand. run_started must come first because it sets total_, and test_finished expects a
 * state that already counts the finished test.
 */
#include "quor-harness/src/terse_reporter.hpp"

#include <type_traits>

#include <fmt/format.h>

#include "quor-harness/src/colour.hpp"
#include "quor-harness/src/list_report.hpp"
#include "quor-harness/src/report_end.hpp"
#include "quor-harness/src/result_text.hpp"
#include "quor-harness/src/run_start_line.hpp"
#include "quor-harness/src/time_report.hpp"

namespace quor_harness {
namespace {

std::string progress(std::size_t done, std::size_t total) {
    return fmt::format(" {}/{}\n", done, total);
}

}  // namespace

WriteResult TerseReporter::list_tests(std::span<const SelectedTest> tests) {
    return out_.write(list_text(tests));
}

// Resets the row as it builds the text, so the caller must write what it gets back. The text is
// empty when no row is open, which keeps a failure right after a full row from printing the
// progress twice.
std::string TerseReporter::close_row() {
    if (row_length_ == 0) {
        return "";
    }
    row_length_ = 0;
    return progress(reported_, total_);
}

WriteResult TerseReporter::run_started(const RunStart& start) {
    total_ = start.test_count;
    return out_.write(run_start_line(start));
}

WriteResult TerseReporter::test_started(const TestEntry&) {
    return {};
}

WriteResult TerseReporter::test_still_running(const TestEntry& test,
                                              std::chrono::seconds running_for) {
    return out_.write(close_row() + still_running_line(test, running_for));
}

WriteResult TerseReporter::test_finished(const CompletedTest& test, const RunState& state) {
    const auto mark = [&](std::string_view character, Colour colour) {
        std::string text = paint(character, colour, options_.colour);
        // The 87th character fills the row: of 200 tests, an unbroken first row ends in " 87/200".
        if (++row_length_ == terse_row_length) {
            text += progress(state.reported(), state.total);
            row_length_ = 0;
        }
        return text;
    };
    const std::string text = std::visit(
        [&](const auto& r) -> std::string {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Passed>) {
                return mark(".", Colour::Green);
            } else if constexpr (std::is_same_v<R, Ignored>) {
                return mark("i", Colour::Yellow);
            } else {
                static_assert(std::is_same_v<R, Failed> || std::is_same_v<R, FailedWithMessage>
                              || std::is_same_v<R, TimeLimitExceeded>);
                // The failed test is not counted yet in this row's progress.
                std::string line = close_row();
                line += fmt::format("{} --- {}{}\n", test.entry->name,
                                    result_text(test.result, options_.colour),
                                    time_suffix(test, options_.report_time, options_.colour));
                return line;
            }
        },
        test.result);
    // Updated only after the text is built: when a failure follows three passes out of ten,
    // close_row still gives " 3/10".
    reported_ = state.reported();
    return out_.write(text);
}

WriteResult TerseReporter::run_finished(const RunState& state) {
    return out_.write(report_end(state, options_.show_output, options_.colour));
}

}  // namespace quor_harness
