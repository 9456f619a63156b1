// A test is registered where it is defined; quor::harness_main supplies `main`, which runs every
// test registered in the program.

#include <numeric>
#include <vector>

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

}  // namespace example::sums
