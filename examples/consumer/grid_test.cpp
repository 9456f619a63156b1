// Tests on a fixture, a value built once for the tests that ask for it, a table's rows as tests
// of their own, and one body run for each type of a list.

#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

#include "quor/harness/fixture.hpp"
#include "quor/harness/registration.hpp"
#include "quor/harness/shared_value.hpp"
#include "quor/harness/test_cases.hpp"
#include "quor/harness/typed_test.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/error.hpp"

namespace example::grids {

template <class T>
T total(const std::vector<T>& values) {
    return std::accumulate(values.begin(), values.end(), T{});
}

// Each test on the fixture gets a grid of its own; its set-up may fail the test.
struct Grid {
    quor_runtime::Result<void> set_up() {
        cells.assign(12, 1);
        return {};
    }

    std::vector<int> cells;
};

QUOR_TEST_F(Grid, starts_with_twelve_cells) {
    QUOR_ASSERT_EQ(total(cells), 12);
    cells.push_back(1);
    return {};
}

QUOR_TEST_F(Grid, is_fresh_for_each_test) {
    QUOR_ASSERT_EQ(cells.size(), 12U);
    return {};
}

// Built by the first test that asks for it, once.
quor_runtime::Result<std::vector<int>> first_primes() {
    return std::vector<int>{2, 3, 5, 7};
}
constinit quor_harness::SharedValue<std::vector<int>> primes{&first_primes};

QUOR_TEST(primes_add_up) {
    QUOR_ASSERT_EQ(total(primes.get()), 17);
    return {};
}

// Each row is a test: grids::counts_cells::square, ...
struct Shape {
    std::string_view label;
    int rows;
    int columns;
    int cells;
};
constexpr Shape shapes[] = {{"square", 3, 3, 9}, {"wide", 1, 4, 4}, {"empty", 0, 5, 0}};

QUOR_TEST_CASES(counts_cells, shapes) {
    QUOR_ASSERT_EQ(row.rows * row.columns, row.cells);
    return {};
}

// Each type is a test: grids::totals_any_number_type::int, ...::long (std::int64_t), ...::double.
QUOR_TYPED_TEST(totals_any_number_type, int, std::int64_t, double) {
    QUOR_ASSERT_EQ(total(std::vector<TestType>{1, 2, 3}), TestType{6});
    return {};
}

}  // namespace example::grids
