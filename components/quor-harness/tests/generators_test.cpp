// Generators of property inputs: values within their ranges, edges drawn often, every value
// found again from the choices written down, the simplest value at the smallest choices; and
// the shrinker, which brings a long failing case down to its known minimum.

#include "quor/harness/generators.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "property/shrinker.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/testing/abort_capture.hpp"

namespace {

namespace gen = quor_harness::gen;

constexpr int draws = 2000;

// Values drawn fresh from one seed, each with the choices it was drawn by.
template <gen::Generator G>
struct Drawn {
    std::vector<gen::value_of<G>> values;
    std::vector<std::vector<std::uint64_t>> choices;
};

template <gen::Generator G>
Drawn<G> draw_fresh(const G& generator, std::uint64_t seed = 7) {
    quor_runtime::CaseGenerator random(seed);
    gen::FreshDraws fresh(random);
    Drawn<G> drawn;
    gen::ChoiceTrace trace;
    for (int i = 0; i < draws; ++i) {
        trace.clear();
        gen::Source source(fresh, trace);
        drawn.values.push_back(generator.draw(source));
        drawn.choices.push_back(trace.values);
    }
    return drawn;
}

// Values drawn fresh from one seed without writing their choices down, as a property's search
// draws its cases: the same values as draw_fresh's.
template <gen::Generator G>
std::vector<gen::value_of<G>> draw_untraced(const G& generator, std::uint64_t seed = 7) {
    quor_runtime::CaseGenerator random(seed);
    gen::FreshDraws fresh(random);
    std::vector<gen::value_of<G>> values;
    for (int i = 0; i < draws; ++i) {
        gen::Source source(fresh);
        values.push_back(generator.draw(source));
    }
    return values;
}

template <gen::Generator G>
gen::value_of<G> replayed(const G& generator, const std::vector<std::uint64_t>& choices) {
    gen::ChoiceTrace trace;
    gen::Source source(choices, trace);
    return generator.draw(source);
}

// Every value drawn fresh is drawn again from its choices alone.
template <gen::Generator G>
void expect_replayed(const G& generator, const Drawn<G>& drawn) {
    for (std::size_t i = 0; i < drawn.values.size(); ++i) {
        const auto again = replayed(generator, drawn.choices[i]);
        if constexpr (std::floating_point<gen::value_of<G>>) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(static_cast<double>(again)),
                      std::bit_cast<std::uint64_t>(static_cast<double>(drawn.values[i])));
        } else {
            EXPECT_EQ(again, drawn.values[i]);
        }
    }
}

template <class T>
struct IntegerCase {
    T low;
    T high;
    T simplest;  // what choice 0 stands for
};

template <class T>
void check_integers(const IntegerCase<T>& c) {
    SCOPED_TRACE(testing::Message() << "[" << +c.low << ", " << +c.high << "]");
    const auto generator = gen::integers(c.low, c.high);
    const auto drawn = draw_fresh(generator);
    std::set<T> seen;
    for (const T value : drawn.values) {
        EXPECT_GE(value, c.low);
        EXPECT_LE(value, c.high);
        seen.insert(value);
    }
    // The edges come up one time in eight, each of up to five: far more often than by chance.
    for (const T edge : {c.low, c.high}) {
        EXPECT_GT(std::ranges::count(drawn.values, edge), draws / 100) << +edge;
    }
    expect_replayed(generator, drawn);
    EXPECT_EQ(replayed(generator, {0}), c.simplest);
    // Past the last choice written, a source reads zeros; above a bound, the bound.
    EXPECT_EQ(replayed(generator, {}), c.simplest);
    EXPECT_EQ(replayed(generator, {std::numeric_limits<std::uint64_t>::max()}),
              generator.choice_of(c.high) > generator.choice_of(c.low) ? c.high : c.low);
    for (const T value : seen) {
        EXPECT_EQ(replayed(generator, {generator.choice_of(value)}), value);
    }
}

TEST(Generators, IntegersStayInTheirRangeAndShrinkTowardsZero) {
    check_integers<int>({-1000, 1000, 0});
    check_integers<int>({3, 9, 3});
    check_integers<int>({-9, -3, -3});
    check_integers<std::int8_t>({-128, 127, 0});
    check_integers<std::uint8_t>({0, 255, 0});
    check_integers<std::int64_t>(
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 0});
    check_integers<std::uint64_t>({0, std::numeric_limits<std::uint64_t>::max(), 0});
    check_integers<std::uint64_t>({5, 5, 5});
}

TEST(Generators, SmallerChoicesAreSimplerIntegers) {
    const auto generator = gen::integers(-3, 5);
    std::vector<int> in_order;
    for (std::uint64_t choice = 0; choice <= 8; ++choice) {
        in_order.push_back(replayed(generator, {choice}));
    }
    EXPECT_EQ(in_order, (std::vector<int>{0, 1, -1, 2, -2, 3, -3, 4, 5}));
}

TEST(Generators, FloatsStayInTheirRangeAndDrawSpecialsOnlyWhenAsked) {
    struct Case {
        double low;
        double high;
        gen::FloatSpecials specials;
        double simplest;
    };
    for (const Case& c : std::vector<Case>{
             {-1.0, 1.0, gen::FloatSpecials::Excluded, 0.0},
             {0.5, 1e300, gen::FloatSpecials::Excluded, 0.5},
             {-8.0, -2.0, gen::FloatSpecials::Excluded, -2.0},
             {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
              gen::FloatSpecials::Excluded, 0.0},
             {-1.0, 1.0, gen::FloatSpecials::Included, 0.0},
         }) {
        SCOPED_TRACE(testing::Message() << "[" << c.low << ", " << c.high << "]");
        const auto generator = gen::floats(c.low, c.high, c.specials);
        const auto drawn = draw_fresh(generator);
        std::size_t specials = 0;
        for (const double value : drawn.values) {
            if (std::isnan(value) || std::isinf(value) || (std::signbit(value) && value == 0)) {
                ++specials;
            } else {
                EXPECT_GE(value, c.low);
                EXPECT_LE(value, c.high);
            }
        }
        if (c.specials == gen::FloatSpecials::Included) {
            EXPECT_GT(specials, std::size_t{draws / 100});
        } else {
            EXPECT_EQ(specials, 0u);
        }
        EXPECT_GT(std::ranges::count(drawn.values, c.low), draws / 100);
        expect_replayed(generator, drawn);
        EXPECT_EQ(replayed(generator, {}), c.simplest);
    }
}

TEST(Generators, FloatsShrinkByMagnitude) {
    const auto generator = gen::floats(-4.0, 4.0);
    for (const double value : {0.0, 1.5, -1.5, 4.0, -4.0, 1e-300}) {
        EXPECT_EQ(replayed(generator, {generator.choice_of(value)}), value);
    }
    EXPECT_LT(generator.choice_of(1.0), generator.choice_of(1.5));
    EXPECT_LT(generator.choice_of(1.5), generator.choice_of(-2.0));
}

TEST(Generators, ContainersKeepTheirSizesAndLoseElementsWithTheirFlags) {
    const auto generator = gen::vectors(gen::integers(0, 9), 2, 5);
    const auto drawn = draw_fresh(generator);
    std::set<std::size_t> sizes;
    for (const auto& values : drawn.values) {
        sizes.insert(values.size());
    }
    EXPECT_EQ(sizes, (std::set<std::size_t>{2, 3, 4, 5}));
    expect_replayed(generator, drawn);
    EXPECT_EQ(draw_untraced(generator), drawn.values);
    const auto nested = gen::vectors(gen::vectors(gen::integers(-3, 3), 0, 4), 1, 3);
    EXPECT_EQ(draw_untraced(nested), draw_fresh(nested).values);
    // Two elements without flags, then a flag before each further one.
    EXPECT_EQ(replayed(generator, {4, 5, 1, 6, 1, 7, 0}), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(replayed(generator, {4, 5, 1, 7, 0}), (std::vector<int>{4, 5, 7}));
    EXPECT_EQ(replayed(generator, {}), (std::vector<int>{0, 0}));
    // At the largest size no flag is read.
    EXPECT_EQ(replayed(generator, {1, 1, 1, 1, 1, 1, 1, 1, 9}), (std::vector<int>{1, 1, 1, 1, 1}));
    const auto texts = gen::containers<std::string>(gen::element_of({'a', 'b'}), 0, 3);
    EXPECT_EQ(replayed(texts, {1, 1, 1, 0, 0}), "ba");
}

TEST(Generators, CompositesDrawEachPartInOrder) {
    struct Tile {
        int row;
        bool used;
        bool operator==(const Tile&) const = default;
    };
    const auto tiles = gen::construct<Tile>(gen::integers(0, 7), gen::booleans());
    const auto pairs = gen::tuples(gen::integers(0, 7), gen::element_of({10, 20, 30}));
    const auto doubled = gen::map(gen::integers(0, 7), [](int value) { return 2 * value; });
    const auto either = gen::one_of(gen::integers(0, 3), gen::integers(100, 103));
    const auto even = gen::filter(gen::integers(0, 7), [](int value) { return value % 2 == 0; });

    EXPECT_EQ(replayed(tiles, {5, 1}), (Tile{5, true}));
    EXPECT_EQ(replayed(pairs, {3, 2}), std::tuple(3, 30));
    EXPECT_EQ(replayed(doubled, {3}), 6);
    EXPECT_EQ(replayed(either, {1, 2}), 102);
    EXPECT_EQ(replayed(either, {0, 2}), 2);
    EXPECT_EQ(replayed(even, {3, 5, 4}), 4);
    for (const int value : draw_fresh(even).values) {
        EXPECT_EQ(value % 2, 0);
    }
    expect_replayed(pairs, draw_fresh(pairs));
    expect_replayed(either, draw_fresh(either));
}

TEST(Generators, AFilterThatKeepsNothingDiscardsTheCase) {
    const auto nothing = gen::filter(gen::integers(0, 7), [](int) { return false; });
    quor_runtime::CaseGenerator random(1);
    gen::FreshDraws fresh(random);
    gen::ChoiceTrace trace;
    gen::Source source(fresh, trace);
    EXPECT_THROW((void)nothing.draw(source), gen::Discarded);
    EXPECT_EQ(trace.values.size(), gen::filter_tries);
}

TEST(Generators, AnEmptyRangeIsRefused) {
    using quor_runtime_testing::abort_message_of;
    EXPECT_EQ(abort_message_of([] { (void)gen::integers(5, 4); }),
              "generator refused: integers: the range is empty (low > high)");
    EXPECT_EQ(
        abort_message_of([] { (void)gen::floats(0.0, std::numeric_limits<double>::quiet_NaN()); }),
        "generator refused: floats: the range must be finite and low <= high");
    EXPECT_EQ(abort_message_of([] { (void)gen::element_of(std::vector<int>{}); }),
              "generator refused: element_of: there are no elements to choose from");
    EXPECT_EQ(abort_message_of([] { (void)gen::vectors(gen::booleans(), 3, 2); }),
              "generator refused: containers: the size range is empty (min > max)");
}

// A case of `generator` fails when `fails` says so of its value.
template <gen::Generator G, class F>
quor_harness::CaseFails failing_when(const G& generator, F fails) {
    return [generator, fails](std::span<const std::uint64_t> choices, gen::ChoiceTrace& trace) {
        trace.clear();
        gen::Source source(choices, trace);
        return fails(generator.draw(source));
    };
}

template <gen::Generator G>
gen::value_of<G> shrunk_value(const G& generator, const quor_harness::Shrunk& shrunk) {
    return replayed(generator, shrunk.choices);
}

TEST(Shrinker, BringsAThousandElementsDownToTheKnownMinimum) {
    const auto generator = gen::vectors(gen::integers(0, 100), 0, 1000);
    quor_runtime::CaseGenerator random(3);
    gen::FreshDraws fresh(random);
    gen::ChoiceTrace trace;
    std::vector<int> start;
    do {
        trace.clear();
        gen::Source source(fresh, trace);
        start = generator.draw(source);
    } while (start.size() < 900);
    // The sum of at least 1000 needs ten elements, each of the largest value.
    const auto fails = failing_when(generator, [](const std::vector<int>& values) {
        int sum = 0;
        for (const int value : values) {
            sum += value;
        }
        return sum >= 1000;
    });
    const auto shrunk = quor_harness::shrink(trace.values, fails,
                                             {.steps = 100'000, .time = std::chrono::minutes(1)});
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->stop, quor_harness::ShrinkStop::Minimal);
    EXPECT_EQ(shrunk_value(generator, *shrunk), std::vector<int>(10, 100));
}

TEST(Shrinker, StopsAtItsLimitsAndRefusesACaseThatPasses) {
    const auto generator = gen::integers(0, 1'000'000);
    const std::vector<std::uint64_t> start{generator.choice_of(999'999)};
    const auto fails = failing_when(generator, [](int value) { return value >= 10; });
    const auto minimal =
        quor_harness::shrink(start, fails, {.steps = 1000, .time = std::chrono::minutes(1)});
    ASSERT_TRUE(minimal);
    EXPECT_EQ(shrunk_value(generator, *minimal), 10);
    EXPECT_EQ(minimal->stop, quor_harness::ShrinkStop::Minimal);

    const auto stepped =
        quor_harness::shrink(start, fails, {.steps = 2, .time = std::chrono::minutes(1)});
    ASSERT_TRUE(stepped);
    EXPECT_EQ(stepped->steps, 2u);
    EXPECT_EQ(stepped->stop, quor_harness::ShrinkStop::StepLimit);
    EXPECT_GT(shrunk_value(generator, *stepped), 10);

    const auto timed =
        quor_harness::shrink(start, fails, {.steps = 1000, .time = std::chrono::seconds(0)});
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->steps, 0u);
    EXPECT_EQ(timed->stop, quor_harness::ShrinkStop::TimeLimit);

    EXPECT_FALSE(quor_harness::shrink({std::vector<std::uint64_t>{3}}, fails,
                                      {.steps = 1000, .time = std::chrono::minutes(1)}));
}

}  // namespace
