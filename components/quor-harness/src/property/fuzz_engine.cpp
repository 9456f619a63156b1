/*
 * Tests the weak symbol's address, null when nothing defines it, before any call.
 */
#include "property/fuzz_engine.hpp"

namespace quor_harness {

bool fuzzing_built_in() {
    return &quor_harness_fuzz_driver != nullptr;
}

FuzzDriver fuzz_driver() {
    return quor_harness_fuzz_driver();
}

}  // namespace quor_harness
