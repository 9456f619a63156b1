// Four tests for CTest: two that pass, one that passes within a time limit of its own, and one
// ignored.
#include <chrono>

#include "quor/harness/registration.hpp"

namespace discovery::tests {

QUOR_TEST(passes) {
    return {};
}

QUOR_TEST(passes_too) {
    return {};
}

QUOR_TEST_WITH(passes_within_a_minute, .time_limit = std::chrono::seconds(60)) {
    return {};
}

QUOR_TEST_WITH(ignored, .ignore = true, .ignore_message = "not today") {
    return {};
}

}  // namespace discovery::tests
