#pragma once
// The events of a run, as every report format receives them. A format is one class
// implementing this interface; make_reporter (report_formats.hpp) chooses it.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include "quor-harness/src/io_error.hpp"
#include "quor-harness/src/run_state.hpp"
#include "quor-harness/src/selection.hpp"
#include "quor-harness/src/test_result.hpp"

namespace quor_harness {

struct RunStart {
    std::size_t test_count;
    std::size_t thread_count;
    std::optional<std::uint64_t> shuffle_seed;
};

class Reporter {
public:
    virtual ~Reporter() = default;

    // --list: the selected tests instead of a run.
    [[nodiscard]] virtual WriteResult list_tests(std::span<const SelectedTest> tests) = 0;

    [[nodiscard]] virtual WriteResult run_started(const RunStart& start) = 0;
    // Each test, just before it starts (ignored ones too, just before they are reported).
    [[nodiscard]] virtual WriteResult test_started(const TestEntry& test) = 0;
    // A test has been running for longer than the warning threshold.
    [[nodiscard]] virtual WriteResult test_still_running(const TestEntry& test,
                                                         std::chrono::seconds running_for) = 0;
    // `state` already counts `test`.
    [[nodiscard]] virtual WriteResult test_finished(const CompletedTest& test,
                                                    const RunState& state) = 0;
    [[nodiscard]] virtual WriteResult run_finished(const RunState& state) = 0;
};

}  // namespace quor_harness
