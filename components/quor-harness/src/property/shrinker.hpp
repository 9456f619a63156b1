#pragma once
// Shrinking a failing case: its choices (generators.hpp) made fewer and smaller, one candidate
// after another, keeping each candidate that still fails, until no pass finds a smaller one or
// a limit is reached. Every candidate is simpler than the case it comes from (fewer choices, or
// as many and smaller in the first that differs), so shrinking always ends.
//
// Each candidate is run as a case of its own from its choices alone, through `CaseFails`: that
// is the one step to move into another process for a case that may end it.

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
    ShrinkStop stop = ShrinkStop::Minimal;
};

// Whether the case made from `choices` fails; `trace` receives the choices it used, their
// bounds and the spans of its containers' elements.
using CaseFails = std::function<bool(std::span<const std::uint64_t>, gen::ChoiceTrace&)>;

// Nothing when the case of `choices` does not fail when run again.
[[nodiscard]] std::optional<Shrunk> shrink(std::span<const std::uint64_t> choices,
                                           const CaseFails& fails, const ShrinkLimits& limits);

}  // namespace quor_harness
