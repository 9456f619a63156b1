/*
 * Formats a test's duration and colours it by its time class; a report without time limits gets no
 * time at all.
 */
#include "quor-harness/src/time_report.hpp"

#include <variant>

#include <fmt/format.h>

#include "quor-harness/src/colour.hpp"

namespace quor_harness {

std::string seconds_text(std::chrono::nanoseconds duration) {
    // Rounded to milliseconds, so 1234567890 ns gives "1.235".
    return fmt::format("{:.3f}", std::chrono::duration<double>(duration).count());
}

std::string time_suffix(const CompletedTest& test, const std::optional<TimeLimits>& report_time,
                        bool colour) {
    if (!report_time || std::holds_alternative<Ignored>(test.result)) {
        return "";
    }
    const std::string text = fmt::format("<{}s>", seconds_text(test.duration));
    switch (time_class(test.duration, thresholds_for(*report_time, test.entry->kind))) {
        // The leading space stays outside paint, so that only the bracketed time is coloured.
        case TimeClass::Normal: return " " + text;
        case TimeClass::OverWarn: return " " + paint(text, Colour::Yellow, colour);
        case TimeClass::OverCritical: return " " + paint(text, Colour::Red, colour);
    }
    return " " + text;
}

}  // namespace quor_harness
