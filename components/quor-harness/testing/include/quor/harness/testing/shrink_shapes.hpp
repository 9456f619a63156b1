#pragma once
// Properties whose failures are hard to shrink, each with a planted fault and its smallest
// failing case known: sums that overflow over several lists, an expression tree that divides
// by zero (drawn by gen::recursive and by a generator of a user's own), distinct values over a
// list of lists, a list drawn after its length, values that must stay apart by a little, and
// indices into their own list. The fixture registry runs them through the harness
// (shrink_shapes_registry); a benchmark runs them from many seeds (bench/shrink_shapes_bench).
//
// Each `..._fault` function returns what is wrong with its inputs, or nothing when the property
// holds for them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quor/harness/generators.hpp"
#include "quor/harness/registry.hpp"

namespace quor_harness_shrink_shapes {

namespace gen = quor_harness::gen;

// Five lists of 16-bit integers, each summing (in 16 bits) under 256: their total, in 16 bits
// too, is not under 5 x 256 when it wraps. Smallest: two one-element lists, -32768 and -1.
using Shorts = std::vector<std::int16_t>;
inline const auto short_lists = gen::vectors(gen::integers<std::int16_t>(), 0, 10);

inline std::int16_t sum16(const Shorts& values) {
    std::uint16_t sum = 0;
    for (const std::int16_t value : values) {
        sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(value));
    }
    return static_cast<std::int16_t>(sum);
}

inline std::optional<std::string> five_lists_fault(const Shorts& a, const Shorts& b,
                                                   const Shorts& c, const Shorts& d,
                                                   const Shorts& e) {
    std::uint16_t total = 0;
    for (const Shorts* list : {&a, &b, &c, &d, &e}) {
        const std::int16_t sum = sum16(*list);
        if (sum >= 256) {
            return std::nullopt;
        }
        total = static_cast<std::uint16_t>(total + static_cast<std::uint16_t>(sum));
    }
    if (static_cast<std::int16_t>(total) < 5 * 256) {
        return std::nullopt;
    }
    return fmt::format("lists each summing under 256 total {}", static_cast<std::int16_t>(total));
}

// An expression of integers, sums and quotients.
struct Expression {
    enum class Kind : std::uint8_t { Literal, Sum, Quotient };
    Kind kind = Kind::Literal;
    int value = 0;
    std::vector<Expression> operands;  // two for a sum or a quotient

    static Expression literal(int value) { return {Kind::Literal, value, {}}; }
    static Expression of(Kind kind, Expression left, Expression right) {
        return {kind, 0, {std::move(left), std::move(right)}};
    }
};

std::string debug_rendering(const Expression& expression);

// Its value, or nothing when it divides by zero.
std::optional<std::int64_t> evaluated(const Expression& expression);

// Whether it divides by a literal 0 anywhere: the property's precondition rules such out.
bool divides_by_literal_zero(const Expression& expression);

// Evaluating an expression that divides by no literal 0 divides by no zero. Smallest:
// 0 / (0 + 0).
inline std::optional<std::string> expression_fault(const Expression& expression) {
    if (divides_by_literal_zero(expression) || evaluated(expression)) {
        return std::nullopt;
    }
    return fmt::format("{} divides by zero", debug_rendering(expression));
}

inline constexpr std::size_t expression_depth = 4;

inline Expression combined(std::tuple<Expression::Kind, Expression, Expression> parts) {
    return Expression::of(std::get<0>(parts), std::move(std::get<1>(parts)),
                          std::move(std::get<2>(parts)));
}

inline const auto expressions = gen::recursive(
    gen::map(gen::integers<int>(), &Expression::literal),
    [](const gen::Self<Expression>& self) {
        return gen::map(
            gen::tuples(gen::element_of({Expression::Kind::Sum, Expression::Kind::Quotient}), self,
                        self),
            &combined);
    },
    expression_depth);

// The same expressions from a generator of a user's own, made of choices alone: nothing of it
// tells the shrinker where a subtree begins or ends.
struct HandWrittenExpressions {
    using value_type = Expression;

    Expression draw(gen::Source& source) const { return draw_at(source, 0); }

    Expression draw_at(gen::Source& source, std::size_t depth) const {
        static const auto literals = gen::integers<int>();
        const std::uint64_t kind = depth < expression_depth ? source.choice(2) : 0;
        if (kind == 0) {
            return Expression::literal(literals.draw(source));
        }
        Expression left = draw_at(source, depth + 1);
        Expression right = draw_at(source, depth + 1);
        return Expression::of(kind == 1 ? Expression::Kind::Sum : Expression::Kind::Quotient,
                              std::move(left), std::move(right));
    }
};

inline const HandWrittenExpressions hand_written_expressions{};

// A list of lists holds no more than four distinct integers in all. Smallest: one list,
// [0, 1, -1, 2, -2].
using Lists = std::vector<std::vector<int>>;
inline const auto lists_of_lists = gen::vectors(gen::vectors(gen::integers<int>(), 0, 10), 0, 10);

inline std::optional<std::string> lists_of_lists_fault(const Lists& lists) {
    std::set<int> distinct;
    for (const auto& list : lists) {
        distinct.insert(list.begin(), list.end());
    }
    if (distinct.size() <= 4) {
        return std::nullopt;
    }
    return fmt::format("{} distinct values", distinct.size());
}

// A list drawn after its length (1 to 100) holds no element of 900 or more. Smallest: [900].
inline const auto length_first_lists = gen::flat_map(gen::integers(1, 100), [](int length) {
    const auto size = static_cast<std::size_t>(length);
    return gen::vectors(gen::integers(0, 1000), size, size);
});

inline std::optional<std::string> length_first_fault(const std::vector<int>& values) {
    const auto largest = std::ranges::max_element(values);
    if (largest == values.end() || *largest < 900) {
        return std::nullopt;
    }
    return fmt::format("an element of {}", *largest);
}

// A list holds fewer than three distinct values. Smallest: [0, 1, -1].
inline const auto int_lists = gen::vectors(gen::integers<int>(), 0, 10);

inline std::optional<std::string> three_distinct_fault(const std::vector<int>& values) {
    const std::set<int> distinct(values.begin(), values.end());
    if (distinct.size() < 3) {
        return std::nullopt;
    }
    return fmt::format("{} distinct values", distinct.size());
}

// Two integers from 1 to 1000, the first at least 10, do not differ by 1. Smallest: (10, 9).
inline const auto thousands = gen::integers(1, 1000);

inline std::optional<std::string> differ_by_one_fault(int first, int second) {
    if (first < 10 || std::abs(first - second) != 1) {
        return std::nullopt;
    }
    return fmt::format("{} and {} differ by 1", first, second);
}

// Two 32-bit integers do not differ by 1 to 4: a failure that uniform draws over the whole
// range all but never find. Smallest: (0, 1).
inline const auto ints = gen::integers<int>();

inline std::optional<std::string> differ_by_little_fault(int first, int second) {
    const std::int64_t difference = std::abs(std::int64_t{first} - second);
    if (difference < 1 || difference > 4) {
        return std::nullopt;
    }
    return fmt::format("{} and {} differ by {}", first, second, difference);
}

// Two 32-bit integers, the first at least 10, do not differ by exactly 1 with the first the
// larger: two values that must shrink together. Smallest: (10, 9).
inline std::optional<std::string> one_above_fault(int first, int second) {
    if (first < 10 || std::int64_t{first} - second != 1) {
        return std::nullopt;
    }
    return fmt::format("{} is one above {}", first, second);
}

// A list of indices into itself (its length 1 to 10 drawn first) holds no two that point at
// each other. Smallest: [1, 0].
inline const auto index_lists = gen::flat_map(gen::integers(1, 10), [](int length) {
    const auto size = static_cast<std::size_t>(length);
    return gen::vectors(gen::integers(0, length - 1), size, size);
});

inline std::optional<std::string> pointing_pair_fault(const std::vector<int>& indices) {
    for (std::size_t at = 0; at < indices.size(); ++at) {
        const auto target = static_cast<std::size_t>(indices[at]);
        if (target != at && static_cast<std::size_t>(indices[target]) == at) {
            return fmt::format("{} and {} point at each other", at, target);
        }
    }
    return std::nullopt;
}

// A list reversed is the same list. Smallest: [0, 1].
inline std::optional<std::string> reversed_fault(const std::vector<int>& values) {
    if (std::ranges::equal(values, std::vector<int>(values.rbegin(), values.rend()))) {
        return std::nullopt;
    }
    return std::string("reversed, the list differs");
}

[[nodiscard]] quor_harness::Registry shrink_shapes_registry();

}  // namespace quor_harness_shrink_shapes
