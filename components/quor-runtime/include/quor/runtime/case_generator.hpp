#pragma once
// The case generator of the randomized tests: a pseudo-random stream fixed by a 64-bit seed.
//
// Engine: std::mt19937_64, whose output sequence the C++ standard fixes. The distributions are
// our own, so one seed gives the same draws with every compiler and standard library:
//   - an integer in [low, high]: the engine's output masked to the smallest all-ones mask that
//     covers high - low, redrawn while above high - low (rejection; no modulo bias);
//   - shuffle: Fisher-Yates from the last element down, j drawn from [0, i];
//   - boolean: the top bit of one output;
//   - unit float: the top 24 bits of one output times 2^-24, so [0, 1) with 1.0 excluded.
// An empty range (low > high) aborts the running test like a failed assertion.

#include <cstddef>
#include <cstdint>
#include <random>
#include <source_location>
#include <span>

namespace quor_runtime {

class CaseGenerator {
public:
    explicit CaseGenerator(std::uint64_t seed) : engine_(seed) {}

    std::uint32_t u32_inclusive(std::uint32_t low, std::uint32_t high,
                                std::source_location where = std::source_location::current());
    std::size_t size_inclusive(std::size_t low, std::size_t high,
                               std::source_location where = std::source_location::current());
    void shuffle(std::span<std::uint32_t> values);
    bool boolean();
    float unit_f32();

private:
    std::uint64_t below_or_equal(std::uint64_t bound);
    std::mt19937_64 engine_;
};

}  // namespace quor_runtime
