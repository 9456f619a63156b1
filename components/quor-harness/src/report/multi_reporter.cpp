/*
 * Passes each event of a run to a list of owned reporters, one after the other. Every override
 * wraps its own call in a small lambda and leaves the loop and the error handling to one shared
 * template, so all events follow the same rule.
 */
#include "report/multi_reporter.hpp"

#include <utility>

namespace quor_harness {

void MultiReporter::add(std::unique_ptr<Reporter> reporter) {
    reporters_.push_back(std::move(reporter));
}

template <typename Event>
WriteResult MultiReporter::to_each(Event event) {
    for (const auto& reporter : reporters_) {
        // With three reporters, if the second fails, the first has already handled the event, the
        // third does not receive it, and the second's error is returned.
        if (const WriteResult written = event(*reporter); !written) {
            return written;
        }
    }
    // An empty list also ends here, so a fan-out without reporters reports success.
    return {};
}

WriteResult MultiReporter::deprecation_warning(std::string_view warning, Activity activity) {
    return to_each([&](Reporter& r) { return r.deprecation_warning(warning, activity); });
}

WriteResult MultiReporter::list_tests(std::span<const SelectedTest> tests) {
    return to_each([&](Reporter& r) { return r.list_tests(tests); });
}

WriteResult MultiReporter::run_started(const RunStart& start) {
    return to_each([&](Reporter& r) { return r.run_started(start); });
}

WriteResult MultiReporter::test_started(const TestEntry& test) {
    return to_each([&](Reporter& r) { return r.test_started(test); });
}

WriteResult MultiReporter::test_still_running(const TestEntry& test,
                                              std::chrono::seconds running_for) {
    return to_each([&](Reporter& r) { return r.test_still_running(test, running_for); });
}

WriteResult MultiReporter::try_failed(const CompletedTest& test) {
    return to_each([&](Reporter& r) { return r.try_failed(test); });
}

WriteResult MultiReporter::test_finished(const CompletedTest& test, const RunState& state) {
    return to_each([&](Reporter& r) { return r.test_finished(test, state); });
}

WriteResult MultiReporter::run_finished(const RunState& state) {
    return to_each([&](Reporter& r) { return r.run_finished(state); });
}

}  // namespace quor_harness
