/*
 * Property tests that end in different ways: by a failed check, an error value, an exception, a
 * skip or a filter that rejects nearly everything, besides one that holds. The properties draw
 * values from the generators defined ahead of them, and several compare a small function with a
 * second way of reaching the same result. The registry function at the end gathers them by their
 * outermost namespace.
 */
#include "quor/harness/testing/property_registry.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "quor/harness/property.hpp"
#include "quor/harness/registered_tests.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/print.hpp"

namespace quor_harness_property {
namespace {

// The integers from `low` to `high`, added up; the loop stops one short of `high`.
int sum_of_range(int low, int high) {
    int sum = 0;
    // From 2 to 4 this adds 2 and 3 and gives 5, where `reference_sum` gives 9.
    for (int value = low; value < high; ++value) {
        sum += value;
    }
    return sum;
}

int reference_sum(int low, int high) {
    // Count times the sum of both ends, halved: 2 to 4 gives 3 * 6 / 2 = 9. One of the two factors
    // is always even, so the division is exact, for negative bounds too.
    return low > high ? 0 : (high - low + 1) * (low + high) / 2;
}

// The total of byte-sized loads, kept in a byte: past 255 it wraps.
int total_load(const std::vector<std::uint8_t>& loads) {
    std::uint8_t total = 0;
    for (const std::uint8_t load : loads) {
        // 200 and then 100 make 300, which is stored as 44.
        total = static_cast<std::uint8_t>(total + load);
    }
    return total;
}

// The number of distinct values; from three values on, each repeat counts once too often.
std::size_t distinct_count(std::vector<int> values) {
    if (values.size() < 3) {
        return values.size() == 2 && values[0] == values[1] ? 1 : values.size();
    }
    // Sorting brings equal values together, so comparing neighbours finds each repeat. The vector
    // is a copy, and the caller's order stays.
    std::ranges::sort(values);
    std::size_t repeats = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        repeats += values[i] == values[i - 1] ? 1 : 0;
    }
    // For 5, 5, 7 there is one repeat, and 3 - 1 + 1 gives 3 for two distinct values. The extra 1
    // is added once, however many repeats there are.
    return values.size() - repeats + (repeats > 0 ? 1 : 0);
}

}  // namespace

namespace property {

namespace gen = quor_harness::gen;

const auto bounds = gen::integers(-1000, 1000);
const auto loads = gen::vectors(gen::integers<std::uint8_t>(0, 255), 0, 20);
const auto small_vectors = gen::vectors(gen::integers(0, 100), 0, 20);
const auto tile_counts = gen::integers(0, 100);
const auto weights = gen::integers(0, 1000);
// Lets through one value of 1,000,001.
const auto only_seventy_seven =
    gen::filter(gen::integers(0, 1'000'000), [](int value) { return value == 77; });
// Of these 999,999 values, 999 leave the remainder 999 when divided by 1000: 999, 1999 and so on
// up to 998,999.
const auto wide = gen::integers(0, 999'998);

constexpr quor_harness::PropertyOptions three_shrink_steps{.shrink_steps = 3};

// Fails where `low` is at most `high`, unless `high` is 0: leaving out a zero does not change the
// sum.
QUOR_PROPERTY(sum_of_range_counts_every_value, bounds, bounds)(int low, int high) {
    QUOR_ASSERT_EQ(sum_of_range(low, high), reference_sum(low, high));
    return {};
}

QUOR_PROPERTY(total_load_is_the_sum, loads)(std::vector<std::uint8_t> values) {
    int sum = 0;
    for (const std::uint8_t value : values) {
        sum += value;
    }
    // The sum is kept in an int, so the two sides part as soon as the loads exceed 255.
    QUOR_ASSERT_EQ(total_load(values), sum);
    return {};
}

QUOR_PROPERTY(distinct_values_are_counted, small_vectors)(std::vector<int> values) {
    const std::set<int> distinct(values.begin(), values.end());
    QUOR_ASSERT_EQ(distinct_count(values), distinct.size());
    return {};
}

QUOR_PROPERTY(reversing_twice_restores, small_vectors)(std::vector<int> values) {
    std::vector<int> reversed = values;
    std::ranges::reverse(reversed);
    std::ranges::reverse(reversed);
    QUOR_ASSERT(reversed == values);
    return {};
}

QUOR_PROPERTY(error_value_fails, tile_counts)(int tiles) {
    // Printed before the check, so a failing case has output of its own. The smallest count that
    // fails is 10.
    quor_runtime::print_stdout(fmt::format("placing {} tiles\n", tiles));
    if (tiles >= 10) {
        return quor_runtime::fail_with("{} tiles do not fit in a row of 9", tiles);
    }
    return {};
}

QUOR_PROPERTY(exception_escapes, weights)(int weight) {
    // 501 is the smallest weight that throws.
    if (weight > 500) {
        throw std::runtime_error(fmt::format("a weight of {} is over the limit", weight));
    }
    return {};
}

// The same check as in `total_load_is_the_sum`, but with only three shrink steps allowed.
QUOR_PROPERTY_WITH(stops_at_its_shrink_limit, three_shrink_steps, loads)
(std::vector<std::uint8_t> values) {
    int sum = 0;
    for (const std::uint8_t value : values) {
        sum += value;
    }
    QUOR_ASSERT_EQ(total_load(values), sum);
    return {};
}

QUOR_PROPERTY(filter_keeps_too_few, only_seventy_seven)(int value) {
    // Holds for whatever passes the filter, so this check does not decide how the property ends.
    QUOR_ASSERT_EQ(value, 77);
    return {};
}

// A check that lets a test go on ends a case as a fatal one does: the property shrinks by it.
QUOR_PROPERTY(soft_check_fails_the_case, tile_counts)(int tiles) {
    QUOR_EXPECT_LT(tiles, 10, "tiles in a row");
    return {};
}

// A skip from a case skips the whole property.
QUOR_PROPERTY(skips_without_a_tile_array, tile_counts)(int tiles) {
    // True for each value drawn, as `tile_counts` starts at 0.
    if (tiles >= 0) {
        QUOR_SKIP("no tile array on this machine");
    }
    return {};
}

QUOR_PROPERTY(fails_one_time_in_a_thousand, wide)(int value) {
    QUOR_ASSERT(value % 1000 != 999);
    return {};
}

}  // namespace property

quor_harness::Registry property_registry() {
    // Gathered on the first call and kept until the program ends.
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_harness_property");
    return tests;
}

}  // namespace quor_harness_property
