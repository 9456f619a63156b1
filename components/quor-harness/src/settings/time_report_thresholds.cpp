/*
 * Reads the time limits for each kind of test and sorts a test's duration by them. The limits
 * start at their defaults and are overwritten one kind at a time; later, `thresholds_for` picks
 * the pair for a test and `time_class` judges the duration against it.
 */
#include "settings/time_report_thresholds.hpp"

#include "settings/environment_values.hpp"

namespace quor_harness {
namespace {

// `into` carries the default in and the result out: an unset variable leaves it unchanged, and so
// does an error.
template <VariableId Id>
std::expected<void, std::string> read_thresholds(const Environment& environment,
                                                 bool unstable_allowed, TimeThresholds& into) {
    const auto thresholds = read_unstable_variable<Id>(environment, unstable_allowed);
    if (!thresholds) {
        return std::unexpected(thresholds.error());
    }
    into = thresholds->value_or(into);
    return {};
}

}  // namespace

std::expected<TimeReportThresholds, std::string> read_time_report_thresholds(
    const Environment& environment, bool unstable_allowed) {
    TimeReportThresholds limits;
    if (auto read =
            read_thresholds<VariableId::UnitTime>(environment, unstable_allowed, limits.unit);
        !read) {
        return std::unexpected(read.error());
    }
    if (auto read = read_thresholds<VariableId::IntegrationTime>(environment, unstable_allowed,
                                                                 limits.integration);
        !read) {
        return std::unexpected(read.error());
    }
    if (auto read = read_thresholds<VariableId::DocumentationTime>(environment, unstable_allowed,
                                                                   limits.documentation);
        !read) {
        return std::unexpected(read.error());
    }
    return limits;
}

std::optional<TimeThresholds> thresholds_for(const TimeReportThresholds& limits, TestKind kind) {
    switch (kind) {
        case TestKind::Unit: return limits.unit;
        case TestKind::Integration: return limits.integration;
        case TestKind::Documentation: return limits.documentation;
        case TestKind::Unspecified: return std::nullopt;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new kind is not handled.
    return std::nullopt;
}

// The critical limit is tested first, since a duration over it is normally over the warning too.
// Both comparisons are strict: with limits of 1 s and 2 s, exactly 1 s is `Normal`, exactly 2 s is
// `OverWarn` and 2.5 s is `OverCritical`.
TimeClass time_class(std::chrono::nanoseconds duration, std::optional<TimeThresholds> thresholds) {
    if (!thresholds) {
        return TimeClass::Normal;
    }
    if (duration > thresholds->critical) {
        return TimeClass::OverCritical;
    }
    if (duration > thresholds->warn) {
        return TimeClass::OverWarn;
    }
    return TimeClass::Normal;
}

}  // namespace quor_harness
