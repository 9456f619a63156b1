// A file of tests that nothing else in its program refers to: its test runs all the same.

#include "quor/harness/registration.hpp"
#include "quor/runtime/print.hpp"
#include "registration/shared_tests.hpp"

namespace quor_registration_fixture::checks {

QUOR_TEST(runs_though_nothing_names_it) {
    quor_runtime::print_stdout("ran\n");
    return {};
}

}  // namespace quor_registration_fixture::checks
