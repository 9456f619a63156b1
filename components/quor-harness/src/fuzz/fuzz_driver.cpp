// quor::harness_fuzz: the harness's fuzzing engine, libFuzzer's run driver (from the
// fuzzer_no_main runtime of clang). A program whose property tests are to be fuzzed links it;
// its link options ask for quor_harness_fuzz_driver by name, which brings this file, and with
// it the engine, into the program.

#include <cstddef>
#include <cstdint>

#include "property/fuzz_engine.hpp"

extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv,
                                   int (*callback)(const std::uint8_t* data, std::size_t size));

extern "C" quor_harness::FuzzDriver quor_harness_fuzz_driver() {
    return &LLVMFuzzerRunDriver;
}
