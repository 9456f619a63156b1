#pragma once
// Shrinking a failing case: its choices (generators.hpp) made fewer and smaller, one candidate
// after another, keeping each candidate that still fails, until no pass finds a smaller one or
// a limit is reached. Every candidate is simpler than the case it comes from (fewer choices, or
// as many and smaller in the first that differs), so shrinking always ends.
//
// A candidate is run in two steps through a `CaseReplay`: its inputs drawn from its choices
// alone, which tells the choices they used, then the case run on them: that is the one step to
// move into another process for a case that may end it. A candidate whose inputs use the same
// choices as one run before is not run again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "quor/harness/generators.hpp"

namespace quor_harness {

struct ShrinkLimits {
    std::size_t steps;
    std::chrono::steady_clock::duration time;
};

enum class ShrinkStop {
    Minimal,    // no pass found a smaller failing case
    StepLimit,  // it took as many steps as allowed
    TimeLimit,  // it ran as long as allowed
};

struct Shrunk {
    std::vector<std::uint64_t> choices;
    std::size_t steps = 0;  // smaller failing cases found, one after another
    std::size_t runs = 0;   // candidates run, failing or not
    ShrinkStop stop = ShrinkStop::Minimal;
};

struct CaseReplay {
    // Draws the inputs of the case made from `choices`; false when a filter discarded them.
    // `trace` receives the choices they used, their bounds, spans and flags.
    std::function<bool(std::span<const std::uint64_t>, gen::ChoiceTrace&)> draw;
    // Whether the case drawn last fails.
    std::function<bool()> fails;
};

// Nothing when the case of `choices` does not fail when run again.
[[nodiscard]] std::optional<Shrunk> shrink(std::span<const std::uint64_t> choices,
                                           const CaseReplay& replay, const ShrinkLimits& limits);

}  // namespace quor_harness
