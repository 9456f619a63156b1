/*
 * Draws test values from one random engine. Ranges and shuffling go through a single bounded draw
 * that rejects candidates outside the bound, so no value is favoured as a plain remainder would
 * do.
 */
#include "quor/runtime/case_generator.hpp"

#include <bit>
#include <limits>
#include <utility>

#include "quor/runtime/failure.hpp"

namespace quor_runtime {

std::uint64_t CaseGenerator::below_or_equal(std::uint64_t bound) {
    if (bound == 0) {
        return 0;  // a one-value range draws nothing
    }
    // The mask covers just the bits that bound needs: for 5 it is 7, and a candidate of 6 or 7 is
    // drawn again. A zero bound would shift by the full 64 bits, which is undefined.
    const std::uint64_t mask = std::numeric_limits<std::uint64_t>::max() >> std::countl_zero(bound);
    for (;;) {
        const std::uint64_t candidate = engine_() & mask;
        if (candidate <= bound) {
            return candidate;
        }
    }
}

std::uint32_t CaseGenerator::u32_inclusive(std::uint32_t low, std::uint32_t high,
                                           std::source_location where) {
    if (low > high) {
        fail("cannot sample empty range", where);
    }
    return low + static_cast<std::uint32_t>(below_or_equal(high - low));
}

std::size_t CaseGenerator::size_inclusive(std::size_t low, std::size_t high,
                                          std::source_location where) {
    if (low > high) {
        fail("cannot sample empty range", where);
    }
    return low + static_cast<std::size_t>(below_or_equal(high - low));
}

void CaseGenerator::shuffle(std::span<std::uint32_t> values) {
    // Position 0 needs no draw, and an empty span none at all.
    for (std::size_t i = values.size(); i > 1; --i) {
        const auto j = static_cast<std::size_t>(below_or_equal(i - 1));
        std::swap(values[i - 1], values[j]);
    }
}

bool CaseGenerator::boolean() {
    return (engine_() >> 63) != 0;
}

float CaseGenerator::unit_f32() {
    // A float holds 24 bits exactly, so the result stays below 1.
    return static_cast<float>(engine_() >> 40) * 0x1.0p-24f;
}

}  // namespace quor_runtime
