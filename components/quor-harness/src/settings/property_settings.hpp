#pragma once
// What a run tells its property tests: QUOR_PROPERTY_CASES, QUOR_PROPERTY_SEED,
// QUOR_PROPERTY_CASE, QUOR_PROPERTY_INPUT, QUOR_PROPERTY_FUZZ, QUOR_PROPERTY_CORPUS, the
// program's name for the replay line, and whether cases run in processes of their own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quor_harness {

// A case from a file (QUOR_PROPERTY_INPUT): its choices as bytes (property/choice_bytes.hpp).
struct PropertyInput {
    std::string path;
    std::string bytes;
};

struct PropertySettings {
    // Passing cases for every property, instead of each one's own count.
    std::optional<std::size_t> cases;
    // The seed of every property, instead of each one's seed derived from its name; a seed
    // drawn once for the run when QUOR_PROPERTY_SEED is `random`.
    std::optional<std::uint64_t> seed;
    // The case (counted from 1) that each property runs first.
    std::optional<std::size_t> first_case;
    // The program as the replay line names it: the first word of the command line.
    std::string program;
    // Each case, and each shrink attempt, in a process of its own: the run isolates its tests.
    bool isolate_cases = false;
    // The case that each property runs first, read from a file.
    std::optional<PropertyInput> input = std::nullopt;
    // Each property fuzzed for this much CPU time instead of running its drawn cases.
    std::optional<std::chrono::seconds> fuzz_time = std::nullopt;
    // The folder that keeps each fuzzed property's corpus in a folder of its own.
    std::optional<std::string> corpus = std::nullopt;
};

}  // namespace quor_harness
