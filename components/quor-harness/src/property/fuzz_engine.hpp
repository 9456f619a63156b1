#pragma once
// The fuzzing engine: libFuzzer's run driver, in a program that links quor::harness_fuzz
// (src/fuzz). The harness itself only refers to it weakly, so that a program without it links
// and knows that it cannot fuzz.

#include <cstddef>
#include <cstdint>

namespace quor_harness {

// Called by the engine with each input; returns 0, or -1 for an input not to keep.
using FuzzInputFunction = int (*)(const std::uint8_t* data, std::size_t size);
// LLVMFuzzerRunDriver: fuzzes with libFuzzer's command line (`argv[0]` a program name), ending
// the process when done.
using FuzzDriver = int (*)(int* argc, char*** argv, FuzzInputFunction);

// Whether the program links the engine.
[[nodiscard]] bool fuzzing_built_in();

// The engine's driver; only where fuzzing_built_in().
[[nodiscard]] FuzzDriver fuzz_driver();

}  // namespace quor_harness

// Defined by quor::harness_fuzz, whose link options ask for it by name.
extern "C" [[gnu::weak]] quor_harness::FuzzDriver quor_harness_fuzz_driver();
