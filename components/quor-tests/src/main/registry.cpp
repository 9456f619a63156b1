/*
 * Collects the tests registered under the suite's root namespace once, on the first call, and
 * serves later calls from that list.
 */
#include "main/registry.hpp"

#include <vector>

#include "quor/harness/registered_tests.hpp"

namespace quor_trivial_test {

quor_harness::Registry registry() {
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_trivial_test");
    return tests;
}

}  // namespace quor_trivial_test
