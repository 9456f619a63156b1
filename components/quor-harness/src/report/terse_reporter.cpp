#include "report/terse_reporter.hpp"

#include <fmt/format.h>

#include "report/console_text.hpp"

namespace quor_harness {
namespace {

// Characters in a row before it is closed.
constexpr std::size_t row_length = 87;

std::string progress(std::size_t done, std::size_t total) {
    return fmt::format(" {}/{}\n", done, total);
}

class TerseReporter final : public ConsoleReporterBase {
public:
    using ConsoleReporterBase::ConsoleReporterBase;

    WriteResult test_still_running(const TestEntry& test,
                                   std::chrono::seconds running_for) override {
        if (one_thread()) {
            return {};
        }
        return out().write(close_row() + still_running_line(test, running_for));
    }

    WriteResult test_finished(const CompletedTest& test, const RunState& state) override {
        record(test);
        std::string text;
        if (is_failure(test.result)) {
            // The failed test is not counted yet in the progress of the row it closes.
            text = close_row();
            text += fmt::format(
                "{} --- {}{}\n", test.entry->name, result_text(test.result, options().colour),
                time_suffix(test, options().report_time_thresholds, options().colour));
        } else {
            text = is_ignored(test.result) ? paint("i", Colour::Yellow, options().colour)
                                           : paint(".", Colour::Green, options().colour);
            if (++row_length_ == row_length) {
                text += progress(state.reported(), state.total);
                row_length_ = 0;
            }
        }
        reported_ = state.reported();
        return out().write(text);
    }

private:
    // Closes a row that has characters with its progress text, before a line of its own.
    std::string close_row() {
        if (row_length_ == 0) {
            return "";
        }
        row_length_ = 0;
        return progress(reported_, test_count());
    }

    std::size_t row_length_ = 0;
    std::size_t reported_ = 0;  // tests reported so far
};

}  // namespace

std::unique_ptr<Reporter> make_terse_reporter(ReportStreams streams, ReportOptions options) {
    return std::make_unique<TerseReporter>(streams, std::move(options));
}

}  // namespace quor_harness
