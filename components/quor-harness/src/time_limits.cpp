/*
 * Reads warning and critical times for each kind of test from environment variables, and sorts
 * measured durations by them. read_time_limits builds the limits once; thresholds_for then picks
 * the pair for a test's kind, and time_class compares a duration with it. with_time_limit uses
 * both to turn a pass that took too long into TimeLimitExceeded. Parsing keeps the warning time at
 * or below the critical time.
 */
#include "time_limits.hpp"

#include <cstdint>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "decimal.hpp"

namespace quor_harness {
namespace {

using Milliseconds = std::expected<std::chrono::nanoseconds, std::string_view>;

// Milliseconds that fit into a count of nanoseconds.
Milliseconds parse_milliseconds(std::string_view text) {
    const auto number = parse_decimal(text);
    if (!number) {
        return std::unexpected(number.error());
    }
    // The largest nanosecond count is 9223372036854775807, so 9223372036854 milliseconds is
    // accepted and 9223372036855 is refused. Without this limit the conversion on return could
    // overflow.
    constexpr auto most = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max())
            .count());
    if (*number > most) {
        return std::unexpected("number too large to fit in target type");
    }
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(*number));
}

std::expected<TimeThresholds, std::string> parse_thresholds(std::string_view variable,
                                                            std::string_view value) {
    const auto malformed = [&](std::string_view why) {
        return std::unexpected(fmt::format(
            "{} is \"{}\", but it should be two numbers of milliseconds, WARN,CRITICAL{}", variable,
            value, why.empty() ? "" : fmt::format(" (error: {})", why)));
    };
    // Splits at the first comma: "500,1000" gives a warning time of 500 ms and a critical time of
    // 1000 ms. Whatever follows that comma, even another comma, goes to the parser as the critical
    // time.
    const auto comma = value.find(',');
    if (comma == std::string_view::npos) {
        return malformed("");
    }
    const Milliseconds warn = parse_milliseconds(value.substr(0, comma));
    if (!warn) {
        return malformed(warn.error());
    }
    const Milliseconds critical = parse_milliseconds(value.substr(comma + 1));
    if (!critical) {
        return malformed(critical.error());
    }
    // Equal times are allowed; the test then goes from normal straight to over critical.
    if (*warn > *critical) {
        return std::unexpected(
            fmt::format("{} is \"{}\", but its warning time must not be over its critical time",
                        variable, value));
    }
    return TimeThresholds{*warn, *critical};
}

}  // namespace

std::expected<TimeLimits, std::string> read_time_limits(const Environment& environment) {
    TimeLimits limits;
    const struct {
        std::string_view variable;
        TimeThresholds TimeLimits::*field;
    } sources[] = {
        {unit_time_variable, &TimeLimits::unit},
        {integration_time_variable, &TimeLimits::integration},
        {documentation_time_variable, &TimeLimits::documentation},
    };
    // The first malformed variable ends the reading with its error. An unset one leaves its field
    // as TimeLimits initialises it.
    for (const auto& source : sources) {
        if (const auto value = environment.get(source.variable)) {
            const auto thresholds = parse_thresholds(source.variable, *value);
            if (!thresholds) {
                return std::unexpected(thresholds.error());
            }
            limits.*source.field = *thresholds;
        }
    }
    return limits;
}

std::optional<TimeThresholds> thresholds_for(const TimeLimits& limits, TestKind kind) {
    switch (kind) {
        case TestKind::Unit: return limits.unit;
        case TestKind::Integration: return limits.integration;
        case TestKind::Documentation: return limits.documentation;
        case TestKind::Unspecified: return std::nullopt;
    }
    return std::nullopt;
}

TimeClass time_class(std::chrono::nanoseconds duration, std::optional<TimeThresholds> thresholds) {
    if (!thresholds) {
        return TimeClass::Normal;
    }
    // Checked before the warning time, since a duration over the critical time is over both. The
    // comparisons are strict: with 500 and 1000 ms, exactly 500 is Normal and exactly 1000 is
    // OverWarn.
    if (duration > thresholds->critical) {
        return TimeClass::OverCritical;
    }
    if (duration > thresholds->warn) {
        return TimeClass::OverWarn;
    }
    return TimeClass::Normal;
}

CompletedTest with_time_limit(CompletedTest test, const TimeLimits& limits) {
    // Only a pass is changed, so a failed or ignored test keeps its own result however long it
    // took.
    if (std::holds_alternative<Passed>(test.result)
        && time_class(test.duration, thresholds_for(limits, test.entry->kind))
               == TimeClass::OverCritical) {
        test.result = TimeLimitExceeded{};
    }
    return test;
}

}  // namespace quor_harness
