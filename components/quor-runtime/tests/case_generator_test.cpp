/*
 * Tests CaseGenerator in two ways: against exact values and against statistical bounds. The seeds
 * are fixed, so a bound that holds once holds again as long as the generator is unchanged. Wide
 * tolerances leave room for the ordinary scatter of random draws.
 */
#include "quor/runtime/case_generator.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "quor/runtime/capture.hpp"
#include "quor/runtime/failure.hpp"

namespace quor_runtime {
namespace {

// Pinned so that any change of engine or distribution is noticed: it changes every test's cases.
TEST(CaseGenerator, FirstDrawsOfAFixedSeedArePinned) {
    // The draws below share one stream, so adding, removing or reordering one changes the expected
    // values after it.
    CaseGenerator random(0x6C6F676963616C5F);
    std::vector<std::uint32_t> integers;
    for (int i = 0; i < 6; ++i) {
        integers.push_back(random.u32_inclusive(1, 128));
    }
    EXPECT_EQ(integers, (std::vector<std::uint32_t>{31, 112, 81, 97, 43, 51}));
    std::array<std::uint32_t, 6> permutation{0, 1, 2, 3, 4, 5};
    random.shuffle(permutation);
    EXPECT_EQ(permutation, (std::array<std::uint32_t, 6>{1, 5, 3, 0, 4, 2}));
    EXPECT_EQ(random.boolean(), false);
    // A hexadecimal literal gives the float exactly, about 0.549.
    EXPECT_EQ(random.unit_f32(), 0x1.190606p-1f);
    EXPECT_EQ(random.size_inclusive(0, 1000000), 63264u);
}

TEST(CaseGenerator, TheSameSeedGivesTheSameStream) {
    CaseGenerator a(42);
    CaseGenerator b(42);
    for (int i = 0; i < 100; ++i) {
        // Two kinds of draw alternate, so both generators must also use up their streams in step.
        EXPECT_EQ(a.u32_inclusive(0, 1000), b.u32_inclusive(0, 1000));
        EXPECT_EQ(a.unit_f32(), b.unit_f32());
    }
}

TEST(CaseGenerator, IntegersCoverTheirInclusiveRangeEvenly) {
    CaseGenerator random(7);
    std::array<int, 6> counts{};
    constexpr int draws = 60000;
    for (int i = 0; i < draws; ++i) {
        const std::uint32_t value = random.u32_inclusive(10, 15);
        ASSERT_GE(value, 10u);
        ASSERT_LE(value, 15u);
        // The two assertions above keep this index within 0 to 5.
        ++counts[value - 10];
    }
    for (const int count : counts) {
        // Each of the six values is expected 10000 times, give or take 1000.
        EXPECT_NEAR(count, draws / 6, draws / 60);
    }
    // Equal bounds are a valid range of one value.
    EXPECT_EQ(random.size_inclusive(9, 9), 9u);
}

TEST(CaseGenerator, ShuffleIsAPermutationWithUniformPositions) {
    CaseGenerator random(11);
    std::array<int, 4> first_counts{};
    constexpr int rounds = 40000;
    for (int i = 0; i < rounds; ++i) {
        std::array<std::uint32_t, 4> values{0, 1, 2, 3};
        random.shuffle(values);
        // Sorting a copy shows that no value was lost or doubled and leaves the shuffled order for
        // the count below.
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, (std::array<std::uint32_t, 4>{0, 1, 2, 3}));
        ++first_counts[values[0]];
    }
    for (const int count : first_counts) {
        // Each value should come first 10000 times, give or take 1000.
        EXPECT_NEAR(count, rounds / 4, rounds / 40);
    }
}

TEST(CaseGenerator, BooleansAreFairAndFloatsStayBelowOne) {
    CaseGenerator random(13);
    int trues = 0;
    double sum = 0;
    constexpr int draws = 40000;
    for (int i = 0; i < draws; ++i) {
        trues += random.boolean() ? 1 : 0;
        const float value = random.unit_f32();
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
        sum += value;
    }
    // Between 19200 and 20800 of the 40000 draws may be true.
    EXPECT_NEAR(trues, draws / 2, draws / 50);
    EXPECT_NEAR(sum / draws, 0.5, 0.01);
}

TEST(CaseGenerator, AnEmptyRangeAbortsTheTest) {
    // Takes in the failure reports that the two aborts print.
    const ScopedCapture quiet(std::make_shared<CaptureBuffer>());
    CaseGenerator random(1);
    EXPECT_THROW((void)random.u32_inclusive(5, 4), TestAbort);
    EXPECT_THROW((void)random.size_inclusive(1, 0), TestAbort);
}

}  // namespace
}  // namespace quor_runtime
