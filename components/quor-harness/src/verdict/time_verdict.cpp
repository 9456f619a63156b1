/*
 * Turns a pass whose duration is over critical for its entry's kind into a failure; any other
 * result stays as it was.
 */
#include "verdict/time_verdict.hpp"

#include <variant>

namespace quor_harness {

CompletedTest with_ensured_time(CompletedTest test, const TimeReportThresholds& limits) {
    if (std::holds_alternative<Passed>(test.result)
        && time_class(test.duration, thresholds_for(limits, test.entry->kind))
               == TimeClass::OverCritical) {
        test.result = OverCriticalTime{};
    }
    return test;
}

}  // namespace quor_harness
