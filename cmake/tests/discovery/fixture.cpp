// Three tests for CTest: two that pass and one ignored.
#include "quor/harness/registration.hpp"

namespace discovery::tests {

QUOR_TEST(passes) {
    return {};
}

QUOR_TEST(passes_too) {
    return {};
}

QUOR_TEST_WITH(ignored, .ignore = true, .ignore_message = "not today") {
    return {};
}

}  // namespace discovery::tests
