// Generators of property inputs: values within their ranges, edges drawn often, every value
// found again from the choices written down, the simplest value at the smallest choices; and
// the shrinker, which brings a long failing case down to its known minimum.

#include "quor/harness/generators.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "property/shrinker.hpp"
#include "quor/harness/testing/shrink_shapes.hpp"
#include "quor/runtime/debug.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/testing/abort_capture.hpp"

namespace {

namespace gen = quor_harness::gen;

// The thresholds below are fractions of this count: draws / 100 asks for more than 20 hits and
// draws / 50 for more than 40. The seeds are fixed, so a changed count changes which values are
// drawn as well as the limits.
constexpr int draws = 2000;

// Values drawn fresh from one seed, each with the choices it was drawn by.
template <gen::Generator G>
struct Drawn {
    // Parallel to choices: choices[i] is the list that values[i] was drawn by, and expect_replayed
    // pairs them by index.
    std::vector<gen::value_of<G>> values;
    std::vector<std::vector<std::uint64_t>> choices;
};

// One stream of random draws runs through the whole loop, while each value gets a source of its
// own over it. The default seed is the one draw_untraced uses, which is what lets the tests
// compare the two results element by element.
template <gen::Generator G>
Drawn<G> draw_fresh(const G& generator, std::uint64_t seed = 7) {
    quor_runtime::CaseGenerator random(seed);
    gen::FreshDraws fresh(random);
    Drawn<G> drawn;
    gen::ChoiceTrace trace;
    for (int i = 0; i < draws; ++i) {
        // The trace is shared by all the draws, so it is emptied before each one; the copy taken
        // below then holds the choices of this value alone.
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
        // A source built without a trace takes the path that records nothing. Comparing its values
        // with those of draw_fresh shows that recording does not alter what is drawn.
        gen::Source source(fresh);
        values.push_back(generator.draw(source));
    }
    return values;
}

// Draws from a given list instead of at random. The trace is dropped on return, so a test that
// must see how a choice was read, after a bound or a fixed side changed it, builds its own source
// and keeps the trace.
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
        // Floating-point values are compared by their bits, since == would fail a NaN that was
        // replayed correctly and would let 0.0 pass for -0.0. Widening to double first lets one
        // 64-bit comparison serve narrower types too.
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

// Checks one range from both directions: random values must lie in it and replay from their
// choices, and each distinct value drawn must be found again from the choices that choices_of
// works out without a draw.
template <class T>
void check_integers(const IntegerCase<T>& c) {
    // The unary plus promotes 8-bit integers to int, so that the message shows them as numbers and
    // not as characters.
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
        // With 2000 draws, about 250 are edges, so one edge among five is expected some 50 times;
        // the limit of 20 leaves room for chance.
        EXPECT_GT(std::ranges::count(drawn.values, edge), draws / 100) << +edge;
    }
    expect_replayed(generator, drawn);
    EXPECT_EQ(replayed(generator, {0}), c.simplest);
    // Past the last choice written, a source reads zeros; above a bound, the bound.
    EXPECT_EQ(replayed(generator, {}), c.simplest);
    // The largest choice is cut to the largest distance, which belongs to the end further from the
    // simplest value. For [-9, -3] that is -9, at distance 6 against 0. In [-1000, 1000] both ends
    // are 1000 away, and the side, read as 0 past the end of the list, gives 1000.
    EXPECT_EQ(replayed(generator, {std::numeric_limits<std::uint64_t>::max()}),
              generator.choices_of(c.high)[0] >= generator.choices_of(c.low)[0] ? c.high : c.low);
    for (const T value : seen) {
        EXPECT_EQ(replayed(generator, generator.choices_of(value)), value);
    }
}

TEST(Generators, IntegersStayInTheirRangeAndShrinkTowardsZero) {
    // The ranges differ in where zero lies: inside, below or above. When it is outside, the
    // simplest value is the end nearest to it, so 3 for [3, 9] and -3 for [-9, -3].
    check_integers<int>({-1000, 1000, 0});
    check_integers<int>({3, 9, 3});
    check_integers<int>({-9, -3, -3});
    check_integers<std::int8_t>({-128, 127, 0});
    check_integers<std::uint8_t>({0, 255, 0});
    // This range and the full unsigned one below hold 2^64 values each, a count that does not
    // itself fit in 64 bits.
    check_integers<std::int64_t>(
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 0});
    check_integers<std::uint64_t>({0, std::numeric_limits<std::uint64_t>::max(), 0});
    // A range of one value is allowed: both edges and the simplest value are the same 5.
    check_integers<std::uint64_t>({5, 5, 5});
}

// An integer is its distance from the simplest value, then its side where both hold it.
TEST(Generators, SmallerChoicesAreSimplerIntegers) {
    // The range is lopsided on purpose: distances 1 to 3 exist on both sides of zero, while 4 and
    // 5 exist above it only.
    const auto generator = gen::integers(-3, 5);
    std::vector<int> in_order;
    for (std::uint64_t distance = 0; distance <= 5; ++distance) {
        for (std::uint64_t side = 0; side <= 1; ++side) {
            const std::vector<std::uint64_t> choices{distance, side};
            gen::ChoiceTrace trace;
            gen::Source source(choices, trace);
            const int value = generator.draw(source);
            // The trace holds the side as it was taken, not as it was asked for. At distance 4,
            // side 1 is asked for but 0 is written back, so the second 4 is skipped and each value
            // enters the list once.
            if (trace.values.back() == side) {
                in_order.push_back(value);
            }
        }
    }
    EXPECT_EQ(in_order, (std::vector<int>{0, 1, -1, 2, -2, 3, -3, 4, 5}));
    EXPECT_EQ(generator.choices_of(-3), (std::vector<std::uint64_t>{3, 1}));
    EXPECT_EQ(generator.choices_of(4), (std::vector<std::uint64_t>{4, 0}));
    // With zero outside the range, all values lie on one side of -3, so no side is written: -5 is
    // the single choice 2.
    EXPECT_EQ(gen::integers(-9, -3).choices_of(-5), (std::vector<std::uint64_t>{2}));
}

// Where one side alone holds a distance, the side is fixed as it is: lowering the distance of
// the most negative 16-bit integer keeps it negative.
TEST(Generators, AnIntegerKeepsItsSideWhileItsDistanceIsLowered) {
    const auto shorts = gen::integers<std::int16_t>();
    // 32768 is one more than the largest 16-bit integer, so only the negative side holds this
    // distance, and the side is written as 1.
    EXPECT_EQ(shorts.choices_of(-32768), (std::vector<std::uint64_t>{32768, 1}));
    // The side asked for here is the one that cannot hold the distance. The draw must still give
    // -32768 and write the side back as 1, so that the recorded choices describe the value.
    const std::vector<std::uint64_t> side_read_as_above{32768, 0};
    gen::ChoiceTrace trace;
    gen::Source source(side_read_as_above, trace);
    EXPECT_EQ(shorts.draw(source), -32768);
    EXPECT_EQ(trace.values, (std::vector<std::uint64_t>{32768, 1}));
    // At distance 100 both sides are possible and the side is read from the list. Because it was
    // recorded as 1, lowering 32768 to 100 ends at -100 and does not jump to 100.
    EXPECT_EQ(replayed(shorts, {100, 1}), -100);
}

// Over the whole 32-bit range, values of small magnitude besides the edges, and pairs that
// differ by 1 to 4, come up often: uniform draws would give about none of either.
TEST(Generators, IntegersAreOftenSmallOrNearTheOneDrawnBefore) {
    // Both integers of a pair come from the same source, so the second can be drawn close to the
    // first.
    const auto pairs = gen::tuples(gen::integers<int>(), gen::integers<int>());
    const auto drawn = draw_fresh(pairs);
    int small = 0;
    int near = 0;
    for (const auto& [first, second] : drawn.values) {
        for (const int value : {first, second}) {
            // Widened before the magnitude is taken, because that of the smallest int does not fit
            // in an int.
            const std::int64_t magnitude = std::abs(std::int64_t{value});
            // Magnitudes 0 and 1 are left out, so that edges such as -1, 0 and 1 cannot satisfy
            // the check by themselves. What counts is 508 values out of 2^32.
            small += magnitude > 1 && magnitude <= 255 ? 1 : 0;
        }
        // The distance between two ints can reach 2^32 - 1, so the subtraction is done in 64 bits.
        const std::int64_t difference = std::abs(std::int64_t{first} - second);
        near += difference >= 1 && difference <= 4 ? 1 : 0;
    }
    EXPECT_GT(small, draws / 50);
    EXPECT_GT(near, draws / 50);
    expect_replayed(pairs, drawn);
    EXPECT_EQ(draw_untraced(pairs), drawn.values);
}

TEST(Generators, FloatsStayInTheirRangeAndDrawSpecialsOnlyWhenAsked) {
    struct Case {
        double low;
        double high;
        gen::FloatSpecials specials;
        // The value drawn when there are no choices to read: zero if the range holds it, otherwise
        // the end nearest to zero.
        double simplest;
    };
    // In the fourth row the width of the range, the largest double minus its negative, overflows
    // to infinity although both ends are finite. The last row repeats the first with specials
    // allowed, so the two differ in nothing else.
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
            // Negative zero counts as a special even where the range holds zero. It has to be
            // found by its sign bit, since it compares equal to 0.0.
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
        // With specials included, this relies on the comparison by bits in expect_replayed: a NaN
        // or a negative zero has to come back as exactly that.
        expect_replayed(generator, drawn);
        EXPECT_EQ(replayed(generator, {}), c.simplest);
    }
}

TEST(Generators, FloatsShrinkByMagnitude) {
    const auto generator = gen::floats(-4.0, 4.0);
    // A float takes one choice. The list covers zero, both signs, both ends of the range and a
    // very small magnitude, and each must come back exactly, without rounding.
    for (const double value : {0.0, 1.5, -1.5, 4.0, -4.0, 1e-300}) {
        EXPECT_EQ(replayed(generator, {generator.choice_of(value)}), value);
    }
    // Magnitude is compared before sign: -2.0 has a larger choice than 1.5, so lowering a choice
    // does not lead to a float further from zero.
    EXPECT_LT(generator.choice_of(1.0), generator.choice_of(1.5));
    EXPECT_LT(generator.choice_of(1.5), generator.choice_of(-2.0));
}

TEST(Generators, ContainersKeepTheirSizesAndLoseElementsWithTheirFlags) {
    // The smallest size is above zero and the largest is small, so one generator shows both the
    // elements that need no flag and the flag that can no longer ask for more.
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
    // An inner list ends by its own flags within the element of an outer one, so this checks the
    // draw without a trace where flags are nested.
    EXPECT_EQ(draw_untraced(nested), draw_fresh(nested).values);
    // Two elements without flags, then a flag before each further one.
    EXPECT_EQ(replayed(generator, {4, 5, 1, 6, 1, 7, 0}), (std::vector<int>{4, 5, 6, 7}));
    // The list above without its pair 1, 6. A flag and its element lie side by side, so deleting
    // both removes the 6 and leaves the later choices with their meaning.
    EXPECT_EQ(replayed(generator, {4, 5, 1, 7, 0}), (std::vector<int>{4, 5, 7}));
    EXPECT_EQ(replayed(generator, {}), (std::vector<int>{0, 0}));
    // At the largest size the flag read can only be 0.
    EXPECT_EQ(replayed(generator, {1, 1, 1, 1, 1, 1, 1, 1, 9}), (std::vector<int>{1, 1, 1, 1, 1}));
    gen::ChoiceTrace trace;
    const std::vector<std::uint64_t> full{1, 1, 1, 1, 1, 1, 1, 1, 9};
    gen::Source source(full, trace);
    (void)generator.draw(source);
    // The 9 was cut to its bound of 0 and is written back as 0, so the recorded list is one that
    // replays unchanged.
    EXPECT_EQ(trace.values, (std::vector<std::uint64_t>{1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(trace.bounds.back(), 0u);
    // These are positions in the trace. The first two choices are elements, then flags and
    // elements alternate, and the flag that ends the container, at 8, is listed too.
    EXPECT_EQ(trace.flags, (std::vector<std::size_t>{2, 4, 6, 8}));
    // With a smallest size of 0, a flag comes before the first element as well: 1 and index 1 give
    // 'b', 1 and index 0 give 'a', and the last 0 ends the string.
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
    // A rejected value uses up its choices and the next try reads on from there. From {3, 5, 4}
    // the 3 and the 5 are rejected and the 4 is kept.
    const auto even = gen::filter(gen::integers(0, 7), [](int value) { return value % 2 == 0; });

    EXPECT_EQ(replayed(tiles, {5, 1}), (Tile{5, true}));
    EXPECT_EQ(replayed(pairs, {3, 2}), std::tuple(3, 30));
    EXPECT_EQ(replayed(doubled, {3}), 6);
    // The first choice picks the alternative and the rest belong to it: 1 picks the second range,
    // where 2 stands for 100 + 2. The next check reads the same 2 in the first range.
    EXPECT_EQ(replayed(either, {1, 2}), 102);
    EXPECT_EQ(replayed(either, {0, 2}), 2);
    EXPECT_EQ(replayed(even, {3, 5, 4}), 4);
    for (const int value : draw_fresh(even).values) {
        EXPECT_EQ(value % 2, 0);
    }
    expect_replayed(pairs, draw_fresh(pairs));
    expect_replayed(either, draw_fresh(either));
}

// A length drawn first, then that many elements.
TEST(Generators, ADependentDrawTakesItsGeneratorFromTheValueBefore) {
    const auto sized = gen::flat_map(gen::integers(1, 5), [](int length) {
        const auto size = static_cast<std::size_t>(length);
        // Equal smallest and largest sizes fix the length, so the elements follow one another with
        // no flag between them.
        return gen::vectors(gen::integers(0, 9), size, size);
    });
    const auto drawn = draw_fresh(sized);
    std::set<std::size_t> sizes;
    for (const auto& values : drawn.values) {
        sizes.insert(values.size());
    }
    EXPECT_EQ(sizes, (std::set<std::size_t>{1, 2, 3, 4, 5}));
    expect_replayed(sized, drawn);
    // The length is counted from 1, its simplest value, so the 2 means three elements: 7, 8 and 9.
    // The 6 left at the end adds no element.
    EXPECT_EQ(replayed(sized, {2, 7, 8, 9, 6}), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(replayed(sized, {}), (std::vector<int>{0}));
}

// A tree of its own type: a leaf, or a node of one to three trees.
struct Tree {
    // Has a meaning only while children is empty. A node built by the generators leaves it at 0,
    // so that == sees no difference between nodes apart from their children.
    int leaf = 0;
    std::vector<Tree> children;

    bool operator==(const Tree&) const = default;

    // Counts the levels below this tree: 0 for a leaf, and one more than its deepest child for a
    // node.
    [[nodiscard]] std::size_t depth() const {
        std::size_t deepest = 0;
        for (const Tree& child : children) {
            deepest = std::max(deepest, child.depth() + 1);
        }
        return deepest;
    }

    // Looks at the leaves only. Without the test for children, the 0 that fills each node would be
    // found as if it were a value.
    [[nodiscard]] bool holds(int value) const {
        return (children.empty() && leaf == value)
               || std::ranges::any_of(children,
                                      [&](const Tree& child) { return child.holds(value); });
    }
};

// The first part is the base, the second builds a node from a generator of the same type, and the
// 3 limits the nesting. Where both are possible, a choice of 0 takes the base and 1 a node.
const auto trees = gen::recursive(
    gen::map(gen::integers(0, 9),
             [](int leaf) {
                 return Tree{leaf, {}};
             }),
    [](const gen::Self<Tree>& self) {
        // A node has at least one child, so a tree without children is a leaf; Tree::holds depends
        // on this.
        return gen::map(gen::vectors(self, 1, 3), [](std::vector<Tree> children) {
            return Tree{0, std::move(children)};
        });
    },
    3);

TEST(Generators, ARecursiveValueEndsAtItsDepthAndShrinksToItsBase) {
    const auto drawn = draw_fresh(trees);
    std::set<std::size_t> depths;
    for (const Tree& tree : drawn.values) {
        depths.insert(tree.depth());
    }
    // Depth 3 has to occur, since the limit is inclusive, and nothing deeper may.
    EXPECT_EQ(depths, (std::set<std::size_t>{0, 1, 2, 3}));
    expect_replayed(trees, drawn);
    EXPECT_EQ(draw_untraced(trees), drawn.values);
    EXPECT_EQ(replayed(trees, {}), (Tree{0, {}}));
    // At the largest depth, no choice of leaf or node is read: the 1 is the leaf.
    EXPECT_EQ(replayed(trees, {1, 1, 1, 1, 0, 0, 0}),
              (Tree{0, {Tree{0, {Tree{0, {Tree{1, {}}}}}}}}));
}

TEST(Generators, AFilterThatKeepsNothingDiscardsTheCase) {
    const auto nothing = gen::filter(gen::integers(0, 7), [](int) { return false; });
    quor_runtime::CaseGenerator random(1);
    gen::FreshDraws fresh(random);
    gen::ChoiceTrace trace;
    gen::Source source(fresh, trace);
    EXPECT_THROW((void)nothing.draw(source), gen::Discarded);
    // An integer from [0, 7] lies on one side of zero and takes a single choice, so the length of
    // the trace is the number of tries made before the draw gave up.
    EXPECT_EQ(trace.values.size(), gen::filter_tries);
}

// Each lambda only builds a generator and draws nothing, so the refusal has to come at
// construction. It ends in an abort, whose message is captured and compared in full.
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
quor_harness::CaseReplay failing_when(const G& generator, F fails) {
    auto drawn = std::make_shared<std::optional<gen::value_of<G>>>();
    return {
        .draw =
            [generator, drawn](std::span<const std::uint64_t> choices, gen::ChoiceTrace& trace) {
                // The trace is the caller's and may hold an earlier case, so it is emptied before
                // this one is written.
                trace.clear();
                gen::Source source(choices, trace);
                drawn->emplace(generator.draw(source));
                return true;
            },
        .fails = [fails, drawn] { return fails(**drawn); }};
}

// A Shrunk carries choices, not a value, so the value is drawn again with the generator the case
// came from.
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
    // Draws until a list of at least 900 elements comes up. The random stream goes on from one try
    // to the next, while the trace is emptied each time and so ends with the choices of the list
    // that is kept.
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
    // The limits are set generously so that neither is reached: the result has to be Minimal, not
    // merely the best found by the time a limit stopped the search.
    const auto shrunk = quor_harness::shrink(trace.values, fails,
                                             {.steps = 100'000, .time = std::chrono::minutes(1)});
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->stop, quor_harness::ShrinkStop::Minimal);
    EXPECT_EQ(shrunk_value(generator, *shrunk), std::vector<int>(10, 100));
}

TEST(Shrinker, StopsAtItsLimitsAndRefusesACaseThatPasses) {
    const auto generator = gen::integers(0, 1'000'000);
    const std::vector<std::uint64_t> start = generator.choices_of(999'999);
    // The same predicate serves all four runs below, and its minimum is known to be 10. Only the
    // limits and the start differ, so the stop reason can be put down to them.
    const auto fails = failing_when(generator, [](int value) { return value >= 10; });
    const auto minimal =
        quor_harness::shrink(start, fails, {.steps = 1000, .time = std::chrono::minutes(1)});
    ASSERT_TRUE(minimal);
    EXPECT_EQ(shrunk_value(generator, *minimal), 10);
    EXPECT_EQ(minimal->stop, quor_harness::ShrinkStop::Minimal);

    // Two steps are too few to come down from 999'999 to 10, so the result is a case that still
    // fails but is larger than the minimum.
    const auto stepped =
        quor_harness::shrink(start, fails, {.steps = 2, .time = std::chrono::minutes(1)});
    ASSERT_TRUE(stepped);
    EXPECT_EQ(stepped->steps, 2u);
    EXPECT_EQ(stepped->stop, quor_harness::ShrinkStop::StepLimit);
    EXPECT_GT(shrunk_value(generator, *stepped), 10);

    // A time limit of zero has run out before the first step. The result still holds a case, with
    // no steps counted.
    const auto timed =
        quor_harness::shrink(start, fails, {.steps = 1000, .time = std::chrono::seconds(0)});
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->steps, 0u);
    EXPECT_EQ(timed->stop, quor_harness::ShrinkStop::TimeLimit);

    // 3 is below 10, so the start does not fail and there is nothing to shrink: the result is
    // empty.
    EXPECT_FALSE(quor_harness::shrink({std::vector<std::uint64_t>{3}}, fails,
                                      {.steps = 1000, .time = std::chrono::minutes(1)}));
}

// The shrinker's result from `start` as the start and the smallest case render, which must
// still fail.
template <gen::Generator G, class F>
std::pair<std::string, std::string> shrunk_from(const G& generator,
                                                const std::vector<std::uint64_t>& start, F fails) {
    const auto shrunk = quor_harness::shrink(start, failing_when(generator, fails),
                                             {.steps = 10'000, .time = std::chrono::minutes(1)});
    if (!shrunk) {
        // A start that does not fail gives a text no row expects, so the mistake shows up as a
        // mismatch in its row and the empty result is not dereferenced.
        return {"(passes)", ""};
    }
    EXPECT_EQ(shrunk->stop, quor_harness::ShrinkStop::Minimal);
    const auto smallest = shrunk_value(generator, *shrunk);
    EXPECT_TRUE(fails(smallest));
    // The start is rendered too, so each row also checks that its hand-written choices stand for
    // the value named beside them.
    return {quor_runtime::debug_string(replayed(generator, start)),
            quor_runtime::debug_string(smallest)};
}

// Each start is a local minimum for some pass alone: an amount to search while moving it from
// one value onto another, equal values beside containers' flags of the same value, elements
// out of order, a subtree to lift out or to change while a later choice changes with it, a
// drawn length to lower with each element deleted.
TEST(Shrinker, ReachesTheSmallestCaseFromStartsThatStopAPassAlone) {
    namespace shapes = quor_harness_shrink_shapes;
    const auto five_lists =
        gen::tuples(shapes::short_lists, shapes::short_lists, shapes::short_lists,
                    shapes::short_lists, shapes::short_lists);
    // The lists are drawn as one tuple but judged as five arguments, hence the apply. In the row
    // for this shape, 20193 + 12576 and 1 + 32768 are both 32769: the amount moves from one value
    // to the other while the sum stays.
    const auto five_lists_fail = [](const auto& lists) {
        return std::apply([](const auto&... list) { return shapes::five_lists_fault(list...); },
                          lists)
            .has_value();
    };
    const auto small_lists = gen::vectors(gen::integers(0, 10), 0, 5);
    // From [1, 1, 1], lowering a single element leaves only two equal ones and the case passes, so
    // all three must go down at once. Their flags are 1 as well and must stay, or the list would
    // lose its elements.
    const auto thrice = [](const std::vector<int>& values) {
        return std::ranges::any_of(
            values, [&](int value) { return std::ranges::count(values, value) >= 3; });
    };
    const auto divides_by_zero = [](const shapes::Expression& expression) {
        return shapes::expression_fault(expression).has_value();
    };
    const auto three_distinct = [](const std::vector<int>& values) {
        return shapes::three_distinct_fault(values).has_value();
    };
    const auto reaches_900 = [](const std::vector<int>& values) {
        return shapes::length_first_fault(values).has_value();
    };
    const auto pair_lists =
        gen::vectors(gen::tuples(gen::integers(0, 9), gen::integers(0, 9)), 0, 4);
    const auto mirrored = [](const std::vector<std::tuple<int, int>>& pairs) {
        return std::ranges::any_of(pairs, [&](const auto& pair) {
            const auto [first, second] = pair;
            // A pair of equal numbers is its own mirror. Without this condition one such pair
            // would fail by itself, and the minimum would no longer need two pairs.
            return first != second
                   && std::ranges::find(pairs, std::tuple(second, first)) != pairs.end();
        });
    };
    // Each row holds the expected start, the expected smallest case and the pair that shrunk_from
    // returned. In the last row the first choice, 4, stands for five elements, so deleting
    // elements must lower it as well.
    const std::vector<std::tuple<std::string, std::string, std::pair<std::string, std::string>>>
        rows{
            {"([], [-20193], [-12576], [], [])", "([], [-1], [-32768], [], [])",
             shrunk_from(five_lists, {0, 1, 20193, 1, 0, 1, 12576, 1, 0, 0, 0}, five_lists_fail)},
            {"[1, 1, 1]", "[0, 0, 0]", shrunk_from(small_lists, {1, 1, 1, 1, 1, 1, 0}, thrice)},
            {"[0, -1, 1]", "[0, 1, -1]",
             shrunk_from(shapes::int_lists, {1, 0, 0, 1, 1, 1, 1, 1, 0, 0}, three_distinct)},
            {"[(3, 0), (0, 3)]", "[(0, 1), (1, 0)]",
             shrunk_from(pair_lists, {1, 3, 0, 1, 0, 3, 0}, mirrored)},
            {"0 / (0 / 1)", "0 / (0 + 0)",
             shrunk_from(shapes::expressions, {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0},
                         divides_by_zero)},
            {"(5 + 7) / (0 / 3)", "0 / (0 + 0)",
             shrunk_from(shapes::hand_written_expressions,
                         {2, 1, 0, 5, 0, 0, 7, 0, 2, 0, 0, 0, 0, 3, 0}, divides_by_zero)},
            {"[3, 950, 7, 2, 1]", "[900]",
             shrunk_from(shapes::length_first_lists, {4, 3, 950, 7, 2, 1}, reaches_900)},
        };
    for (const auto& [start, smallest, shrunk] : rows) {
        EXPECT_EQ(shrunk, std::pair(start, smallest));
    }
}

// A recursive value whose failing part is nested under more choices than a run deletes: the
// part lifted out whole.
TEST(Shrinker, LiftsANestedValueOutOfARecursiveOne) {
    const auto labelled = gen::recursive(
        gen::map(gen::integers(0, 9),
                 [](int leaf) {
                     return Tree{leaf, {}};
                 }),
        [](const gen::Self<Tree>& self) {
            // The nine integers are drawn only to put choices between a node and its nested tree;
            // the function below drops them, so they do not show in the value.
            return gen::map(gen::tuples(gen::vectors(gen::integers(0, 9), 9, 9), self),
                            [](std::tuple<std::vector<int>, Tree> parts) {
                                return Tree{0, {std::move(std::get<1>(parts))}};
                            });
        },
        3);
    std::vector<std::uint64_t> start;
    for (int level = 0; level < 2; ++level) {
        // Each level is ten choices: a 1 that asks for a node, then its nine unused integers. The
        // two levels are followed by 0 for a leaf and its value 7, which makes 22 choices in all.
        start.push_back(1);
        start.insert(start.end(), 9, 1);
    }
    start.insert(start.end(), {0, 7});
    // Confirms that the hand-built list means what it is meant to before it is shrunk; otherwise
    // the result could be right for the wrong reason.
    ASSERT_EQ(replayed(labelled, start), (Tree{0, {Tree{0, {Tree{7, {}}}}}}));
    const auto shrunk = quor_harness::shrink(
        start, failing_when(labelled, [](const Tree& tree) { return tree.holds(7); }),
        {.steps = 10'000, .time = std::chrono::minutes(1)});
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->choices, (std::vector<std::uint64_t>{0, 7}));
}

// Two values that must stay one apart come down together, by halving amounts, not one by one.
TEST(Shrinker, LowersTwoCoupledValuesByTheSameAmount) {
    const auto pairs = gen::tuples(gen::integers<int>(), gen::integers<int>());
    const auto one_apart = [](const std::tuple<int, int>& values) {
        return quor_harness_shrink_shapes::one_above_fault(std::get<0>(values), std::get<1>(values))
            .has_value();
    };
    // The zeros are the sides of the two integers, both above zero. Lowering either number alone
    // breaks the distance between them, so the case would pass.
    const auto shrunk = quor_harness::shrink(std::vector<std::uint64_t>{100'000, 0, 99'999, 0},
                                             failing_when(pairs, one_apart),
                                             {.steps = 10'000, .time = std::chrono::minutes(1)});
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk_value(pairs, *shrunk), std::tuple(10, 9));
    // Coming down by one at a time from 100'000 to 10 would take 99'990 steps, so a count below
    // 100 shows that larger amounts were tried.
    EXPECT_LT(shrunk->steps, 100u);
}

}  // namespace
