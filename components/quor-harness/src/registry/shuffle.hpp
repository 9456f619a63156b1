#pragma once
// The random order of a shuffled run: drawn from a seed with the runtime's case generator, whose
// draws a seed fixes on every platform, so a seed gives the same order everywhere.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "registry/selection.hpp"
#include "settings/settings.hpp"

namespace quor_harness {

// The seed of a shuffled run: the one given, else one from the clock when shuffling was asked
// for; nothing when the run is not shuffled.
[[nodiscard]] std::optional<std::uint64_t> shuffle_seed_of(const RunSettings& settings);

// Puts `tests` in the order that `seed` draws.
[[nodiscard]] std::expected<void, std::string> shuffle_tests(std::vector<SelectedTest>& tests,
                                                             std::uint64_t seed);

}  // namespace quor_harness
