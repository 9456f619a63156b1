/*
 * Finds the seed of a run and reorders its tests by shuffling their positions, then copying the
 * tests in that order.
 */
#include "registry/shuffle.hpp"

#include <chrono>
#include <numeric>

#include "quor/runtime/case_generator.hpp"
#include "quor/runtime/error.hpp"

namespace quor_harness {
namespace {

std::uint64_t seed_from_clock() {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // A clock set before 1970 still shuffles, with seed 0.
    return quor_runtime::narrow<std::uint64_t>(nanoseconds.count()).value_or(0);
}

}  // namespace

std::optional<std::uint64_t> shuffle_seed_of(const RunSettings& settings) {
    // A given seed is enough by itself: it shuffles the run even when settings.shuffle is false.
    if (settings.shuffle_seed) {
        return settings.shuffle_seed;
    }
    if (settings.shuffle) {
        return seed_from_clock();
    }
    return std::nullopt;
}

std::expected<void, std::string> shuffle_tests(std::vector<SelectedTest>& tests,
                                               std::uint64_t seed) {
    // Positions are shuffled as 32-bit numbers, so a count that does not fit is refused before
    // `tests` is changed.
    const auto count = quor_runtime::narrow<std::uint32_t>(tests.size());
    if (!count) {
        return std::unexpected(std::string("too many tests to shuffle"));
    }
    std::vector<std::uint32_t> order(*count);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    quor_runtime::CaseGenerator(seed).shuffle(order);
    std::vector<SelectedTest> shuffled;
    shuffled.reserve(tests.size());
    // Each drawn number is an old position: the order 2, 0, 1 puts the third test first.
    for (const std::uint32_t position : order) {
        shuffled.push_back(tests[position]);
    }
    tests = std::move(shuffled);
    return {};
}

}  // namespace quor_harness
