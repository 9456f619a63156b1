#pragma once
// Fuzzing a property: libFuzzer's engine (fuzz_engine.hpp) runs the property on its inputs, in a
// process forked for it, since the engine installs its own signal handlers and ends its
// process when it stops. Its bytes are the choices of the property's cases
// (choice_bytes.hpp); its corpus starts from cases that the generators drew. The process ends
// when it has used its CPU time, or at the first input that fails, crashes, hangs or runs out
// of memory, whose bytes the engine saves and this reads back.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quor_harness {

enum class FuzzInputEnd { Passed, Failed, Discarded };

// Draws a case from the input's bytes and runs it, on the engine's process. May throw
// quor_runtime::TestSkip.
using FuzzInputRun = std::function<FuzzInputEnd(std::span<const unsigned char>)>;

struct FuzzRequest {
    std::string_view property;  // its full name
    std::chrono::seconds cpu_time;
    // The folder whose own folder for the property keeps its corpus; a passing fuzz run leaves
    // no corpus without it.
    std::optional<std::string> corpus;
    // An input still running after this long is a hang.
    std::chrono::milliseconds input_time_limit;
    // The corpus's first inputs, where it holds none yet.
    std::vector<std::string> seeds;
    // The seed of the engine's own choices.
    std::uint64_t seed;
};

enum class FuzzFinding {
    Failure,      // the property failed on it
    Crash,        // a crash, or an error that a sanitizer reports
    Hang,         // it ran past the input time limit
    OutOfMemory,  // it took more memory than the engine allows
};

struct FuzzPassed {
    std::uint64_t inputs;
};
struct FuzzFound {
    FuzzFinding finding;
    std::string bytes;
    std::uint64_t inputs;  // run until it was found, it included
};
struct FuzzSkipped {
    std::string reason;
};
struct FuzzError {
    std::string message;
};
using FuzzOutcome = std::variant<FuzzPassed, FuzzFound, FuzzSkipped, FuzzError>;

// Only where fuzzing_built_in().
[[nodiscard]] FuzzOutcome fuzz(const FuzzRequest& request, const FuzzInputRun& run);

// The property's full name as a file's name: what is not a letter, digit, '_', '-' or '.'
// becomes '_'.
[[nodiscard]] std::string file_name_of(std::string_view property);

}  // namespace quor_harness
