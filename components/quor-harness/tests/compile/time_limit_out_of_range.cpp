// A file of tests that CTest compiles twice: as it is, it must compile; with
// QUOR_TIME_LIMIT_OUT_OF_RANGE defined it gives a test a time limit of 0 seconds, and must not.

#include <chrono>

#include "quor/harness/registration.hpp"

namespace quor_compile_check::tiles {

QUOR_TEST_WITH(counts_within_a_minute, .time_limit = std::chrono::seconds(60)) {
    return {};
}

#ifdef QUOR_TIME_LIMIT_OUT_OF_RANGE
QUOR_TEST_WITH(counts_at_once, .time_limit = std::chrono::seconds(0)) {
    return {};
}
#endif

}  // namespace quor_compile_check::tiles
