// A second test of the full name that unreferenced_tests.cpp defines, in a file of its own: the
// harness refuses the program before it lists or runs anything.

#include "quor/harness/registration.hpp"

namespace quor_registration_fixture::checks {

// clang-format off
    QUOR_TEST(runs_though_nothing_names_it) {
        return {};
    }
// clang-format on

}  // namespace quor_registration_fixture::checks
