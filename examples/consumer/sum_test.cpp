// A test is registered where it is defined; quor::harness_main supplies `main`, which runs every
// test registered in the program.

#include <algorithm>
#include <numeric>
#include <vector>

#include "quor/harness/property.hpp"
#include "quor/harness/registration.hpp"
#include "quor/runtime/assert.hpp"

namespace example::sums {

int sum(const std::vector<int>& values) {
    return std::accumulate(values.begin(), values.end(), 0);
}

QUOR_TEST(empty_sum_is_zero) {
    QUOR_ASSERT_EQ(sum({}), 0);
    return {};
}

QUOR_TEST(sum_adds_every_value) {
    QUOR_ASSERT_EQ(sum({1, 2, 3, 4}), 10);
    return {};
}

namespace gen = quor_harness::gen;

const auto small_values = gen::vectors(gen::integers(-1000, 1000), 0, 50);

// Tried on 100 vectors drawn for it; a failing one would be shrunk and reported with its replay.
QUOR_PROPERTY(sum_ignores_order, small_values)(std::vector<int> values) {
    const int before = sum(values);
    std::ranges::reverse(values);
    QUOR_ASSERT_EQ(sum(values), before);
    return {};
}

}  // namespace example::sums
