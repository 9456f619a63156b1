#pragma once
// Generators of a property's inputs (property.hpp), in quor_harness::gen.
//
// A generator is a value with a `value_type` and `value_type draw(Source&) const`. Every draw
// goes through the Source as a sequence of choices, each a number from 0 to a bound: on a fresh
// case the source draws them from the property's quor_runtime::CaseGenerator (and writes them
// down, for a case that failed); when a case is run again (to replay it, or to try a smaller
// input while shrinking) it reads them back. A generator maps smaller choices to simpler values
// (0 to the simplest), so that the shrinker, which only ever makes the written choices fewer
// and smaller, shrinks every generator alike: those of this file, and any that a user writes
// from them or from Source::choice.
//
//   integers(low, high)          an integral value in [low, high], shrinking towards 0 (or the
//                                bound nearest to it), positive before negative
//   floats(low, high[, special]) a floating-point value in [low, high], by magnitude towards 0;
//                                with FloatSpecials::Included also NaN, infinities and -0.0
//   booleans()                   false is the simpler
//   element_of({a, b, c})        one of the listed values, the first the simplest
//   vectors(g, min, max)         a std::vector of min to max values of g; shorter is simpler
//   containers<C>(g, min, max)   the same for any container with insert(end, value)
//   tuples(g...)                 a std::tuple of one value of each
//   construct<T>(g...)           T{values...}: a user's own type from its members' generators
//   map(g, f)                    f(value)
//   flat_map(g, f)               a value of the generator f(value): a draw that depends on an
//                                earlier one, such as a length and then that many elements
//   filter(g, predicate)         a value of g that the predicate keeps; a case for which 100
//                                drawn values were all rejected is discarded, and a property
//                                with more discarded cases than it runs gives up with an error
//   one_of(g...)                 a value of one of the generators (of one value type)
//   recursive(base, extend, d)   a value of a type defined through itself, such as a tree: a
//                                value of `base`, or of the generator that `extend(self)`
//                                builds, where `self` draws again from the recursive
//                                generator; past d levels of nesting, always of `base`
//
// A fresh integer is drawn one time in eight at an edge of its range (the bounds, 0, 1 and -1
// when the range holds them), otherwise uniformly over the range; but every fourth case draws
// its integers unusually: one time in eight at an edge, one in eight uniformly, two in eight
// with a magnitude of at most 3, 15, 255 or 65535 (alike often), one in eight within 15 of a
// bound, and three in eight within 1, 3, 7 or 15 (alike often) of the integer drawn before it
// in the case (the case's first integer, with a small magnitude). Floats are drawn one time in
// eight at their edges (the bounds, 0, 1, -1 and, with specials, the special values); the
// sizes of containers, one time in eight at their smallest or largest.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quor/runtime/case_generator.hpp"

namespace quor_harness::gen {

// The choices of one run of a case, as the source wrote them down. The bounds, the spans and
// the flags are written only while a case is replayed, for the shrinker.
struct ChoiceTrace {
    enum class SpanKind : std::uint8_t {
        Element,  // an element of a container, with the flag that asked for it if any
        Node,     // a value drawn by a recursive generator, nested ones within it
    };
    // The choices of one part of a value, from `begin` to past `end`. Spans of one kind and
    // label within one parent are siblings: the elements of one container, the nodes of one
    // recursive generator side by side in a bigger one.
    struct Span {
        std::size_t begin;
        std::size_t end;
        std::size_t parent;  // the innermost span around it, or no_parent
        SpanKind kind;
        std::uint64_t label;  // Element: the container's number among the case's, in draw
                              // order; Node: the recursive generator's own
    };
    static constexpr std::size_t no_parent = std::numeric_limits<std::size_t>::max();

    std::vector<std::uint64_t> values;
    std::vector<std::uint64_t> bounds;
    std::vector<Span> spans;         // in the order they begin
    std::vector<std::size_t> flags;  // the containers' flags, ascending: their values say
                                     // whether an element follows, not how simple it is

    void clear() {
        values.clear();
        bounds.clear();
        spans.clear();
        flags.clear();
    }
};

// Thrown by a source when a filter has rejected too many values: the case is discarded. Not a
// std::exception, so that a test's handlers of those let it through.
struct Discarded {};

// Where a case run again reads its choices from when they are not a list: the harness's own
// (the bytes of an input file, or of a fuzzer's input).
class ChoiceReader {
public:
    // A choice from 0 to `bound`.
    virtual std::uint64_t choice(std::uint64_t bound) = 0;
    // A fixed choice of `value` took the place of one.
    virtual void fixed(std::uint64_t value) = 0;

protected:
    ~ChoiceReader() = default;
};

// The draws of fresh cases, one case after another: the generator, the bits of the last word
// drawn for edges that no case has used yet, and the cases drawn so far.
struct FreshDraws {
    explicit FreshDraws(quor_runtime::CaseGenerator& generator) : random(&generator) {}

    quor_runtime::CaseGenerator* random;
    std::uint64_t edge_bits = 0;
    unsigned edge_bits_left = 0;
    std::size_t cases = 0;
};

class Source {
public:
    // A fresh case: every choice drawn from `draws` and written to `trace`.
    Source(FreshDraws& draws, ChoiceTrace& trace)
        : random_(draws.random), draws_(&draws), trace_(&trace),
          unusual_integers_(++draws.cases % 4 == 0) {}
    // A fresh case whose choices are not written down: one that can be drawn again from the
    // same draws, should it fail.
    explicit Source(FreshDraws& draws)
        : random_(draws.random), draws_(&draws), trace_(nullptr),
          unusual_integers_(++draws.cases % 4 == 0) {}
    // A case run again: the choices read from `replayed` (0 past its end, its bound where it
    // is above the bound asked for), and written to `trace` with their bounds.
    Source(std::span<const std::uint64_t> replayed, ChoiceTrace& trace)
        : replayed_(replayed), trace_(&trace) {}
    // A case run again from choices that `reader` reads, written to `trace` with their bounds.
    Source(ChoiceReader& reader, ChoiceTrace& trace) : reader_(&reader), trace_(&trace) {}

    [[nodiscard]] bool fresh() const { return random_ != nullptr; }

    // Whether the choices are written down: on every case run again, and on a fresh case drawn
    // to be kept.
    [[nodiscard]] bool traced() const { return trace_ != nullptr; }

    // The generator of a fresh case's draws; only while fresh().
    [[nodiscard]] quor_runtime::CaseGenerator& random() { return *random_; }

    // A choice from 0 to `bound`, uniform on a fresh case.
    std::uint64_t choice(std::uint64_t bound) {
        return choice(bound, [bound](quor_runtime::CaseGenerator& random) {
            return random.size_inclusive(0, bound);
        });
    }

    // A choice from 0 to `bound`; on a fresh case `draw(random())`, kept within the bound.
    template <class Draw>
    std::uint64_t choice(std::uint64_t bound, Draw&& draw) {
        if (random_ != nullptr) {
            const std::uint64_t value =
                std::min<std::uint64_t>(std::forward<Draw>(draw)(*random_), bound);
            if (trace_ != nullptr) {
                trace_->values.push_back(value);
            }
            return value;
        }
        return replayed_choice(bound);
    }

    // A choice that can only be `value`, taking a choice's place: written down as `value`
    // whatever was read, with `value` as its bound.
    std::uint64_t fixed_choice(std::uint64_t value) {
        if (random_ == nullptr) {
            replayed_fixed_choice(value);
        }
        if (trace_ != nullptr) {
            trace_->values.push_back(value);
        }
        return value;
    }

    // A container's flag, 1 when an element follows: a choice of 0 or 1 (only 0 where no
    // element can follow) that a fresh case takes as `fresh_value`.
    bool flag(bool fresh_value, bool element_possible = true) {
        if (random_ == nullptr) {
            trace_->flags.push_back(trace_->values.size());
        }
        return choice(element_possible ? 1 : 0,
                      [fresh_value](quor_runtime::CaseGenerator&) {
                          return std::uint64_t{fresh_value};
                      })
               != 0;
    }

    // On a fresh case, whether its integers are drawn from the unusual parts of their
    // distribution: every fourth case.
    [[nodiscard]] bool unusual_integers() const { return unusual_integers_; }

    // On a fresh case, true one time in eight: for drawing edge values.
    bool now_and_then() { return spare_bits(3) == 0; }

    // On a fresh case, true one time in two.
    bool coin() { return spare_bits(1) != 0; }

    // On a fresh case, one of `count` (at most 8) edge values to draw, nearly uniformly.
    std::size_t edge_of(std::size_t count) { return spare_bits(3) % count; }

    // On a fresh case, `width` (1 to 32) random bits, from a word of the generator's that
    // serves many draws.
    std::uint64_t spare_bits(unsigned width) {
        if (draws_->edge_bits_left < width) {
            draws_->edge_bits =
                random_->size_inclusive(0, std::numeric_limits<std::uint64_t>::max());
            draws_->edge_bits_left = 64;
        }
        const std::uint64_t bits = draws_->edge_bits & ((std::uint64_t{1} << width) - 1);
        draws_->edge_bits >>= width;
        draws_->edge_bits_left -= width;
        return bits;
    }

    // How many choices the case has made so far.
    [[nodiscard]] std::size_t position() const {
        return trace_ != nullptr ? trace_->values.size() : 0;
    }

    // A new container's number, in draw order.
    std::size_t begin_container() { return containers_++; }

    // A span of the value's choices that begins at `begin` (here, or at the choices made
    // since the last span began), and where it ends: written while replaying only. Spans end
    // in the reverse order of their beginnings.
    std::size_t begin_span(ChoiceTrace::SpanKind kind, std::uint64_t label, std::size_t begin) {
        if (random_ != nullptr) {
            return 0;
        }
        const std::size_t span = trace_->spans.size();
        trace_->spans.push_back({begin, begin, open_span_, kind, label});
        open_span_ = span;
        return span;
    }
    void end_span(std::size_t span) {
        if (random_ == nullptr) {
            trace_->spans[span].end = trace_->values.size();
            open_span_ = trace_->spans[span].parent;
        }
    }

    // How deeply the draw is nested in recursive generators' values.
    [[nodiscard]] std::size_t depth() const { return depth_; }
    void enter() { ++depth_; }
    void leave() { --depth_; }

    // The last integer of a fresh case, as an ordered key (detail::key_of) of its signedness;
    // nothing before the case's first integer or where the key cannot stand for it.
    [[nodiscard]] std::optional<std::uint64_t> last_integer(bool is_signed) const {
        constexpr std::uint64_t top = std::uint64_t{1} << 63;
        if (!has_last_integer_) {
            return std::nullopt;
        }
        if (last_integer_signed_ == is_signed) {
            return last_integer_key_;
        }
        // Between the signed and unsigned keys, where both hold the value: the non-negative.
        const bool fits = is_signed ? last_integer_key_ < top : last_integer_key_ >= top;
        return fits ? std::optional(last_integer_key_ ^ top) : std::nullopt;
    }
    void keep_last_integer(std::uint64_t key, bool is_signed) {
        last_integer_key_ = key;
        last_integer_signed_ = is_signed;
        has_last_integer_ = true;
    }

    [[noreturn]] static void discard() { throw Discarded{}; }

private:
    std::uint64_t replayed_choice(std::uint64_t bound);
    void replayed_fixed_choice(std::uint64_t value);

    quor_runtime::CaseGenerator* random_ = nullptr;
    FreshDraws* draws_ = nullptr;
    std::span<const std::uint64_t> replayed_;
    ChoiceReader* reader_ = nullptr;
    std::size_t next_ = 0;
    ChoiceTrace* trace_;
    std::size_t containers_ = 0;
    std::size_t open_span_ = ChoiceTrace::no_parent;
    std::size_t depth_ = 0;
    std::uint64_t last_integer_key_ = 0;
    bool last_integer_signed_ = false;
    bool has_last_integer_ = false;
    bool unusual_integers_ = false;
};

template <class G>
concept Generator = requires(const G& generator, Source& source) {
    typename G::value_type;
    { generator.draw(source) } -> std::convertible_to<typename G::value_type>;
};

template <Generator G>
using value_of = typename G::value_type;

namespace detail {

// The choices of a range ordered by simplicity: 0 is the target, then one step above, one
// below, two above... and, past the shorter side, the rest of the longer one. `above` and
// `below` count the steps on each side of the target.
struct ZigZag {
    std::uint64_t above;
    std::uint64_t below;

    [[nodiscard]] std::uint64_t bound() const { return above + below; }

    // The step from the target that a choice stands for, and whether it is above.
    [[nodiscard]] std::pair<std::uint64_t, bool> step(std::uint64_t choice) const {
        const std::uint64_t both = std::min(above, below);
        if (choice <= 2 * both) [[likely]] {
            // Without a branch on the choice's parity, which a fresh draw makes unpredictable.
            return {(choice + 1) / 2, (choice & 1) != 0};
        }
        return {choice - both, above > below};
    }

    [[nodiscard]] std::uint64_t choice(std::uint64_t step, bool is_above) const {
        const std::uint64_t both = std::min(above, below);
        if (step == 0) {
            return 0;
        }
        if (step <= both) {
            return is_above ? 2 * step - 1 : 2 * step;
        }
        return step + both;
    }
};

// Integers as unsigned keys in the same order.
template <std::integral T>
constexpr std::uint64_t key_of(T value) {
    if constexpr (std::is_signed_v<T>) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
               ^ (std::uint64_t{1} << 63);
    } else {
        return static_cast<std::uint64_t>(value);
    }
}

template <std::integral T>
constexpr T value_of_key(std::uint64_t key) {
    if constexpr (std::is_signed_v<T>) {
        return static_cast<T>(static_cast<std::int64_t>(key ^ (std::uint64_t{1} << 63)));
    } else {
        return static_cast<T>(key);
    }
}

[[noreturn]] void refuse_generator(const char* what);

}  // namespace detail

// An integer is written down as its distance from the simplest value, then, when the range
// has both sides, its side (0 above, 1 below): 0, 1, -1, 2, -2... in the order of the
// choices. Where one side alone holds the distance, or it is 0, the side is fixed: the value
// keeps its sign while the shrinker lowers its distance. A distance can so move from one
// integer onto another of the same sign, keeping their sum.
template <std::integral T>
class Integers {
public:
    using value_type = T;

    Integers(T low, T high) {
        if (low > high) {
            detail::refuse_generator("integers: the range is empty (low > high)");
        }
        const T target = std::clamp(T{0}, low, high);
        low_key_ = detail::key_of(low);
        high_key_ = detail::key_of(high);
        target_key_ = detail::key_of(target);
        above_ = high_key_ - target_key_;
        const std::uint64_t below = target_key_ - low_key_;
        widest_ = std::max(above_, below);
        widest_mask_ = widest_ == 0 ? 0 : ~std::uint64_t{0} >> std::countl_zero(widest_);
        narrowest_ = std::min(above_, below);
        std::array<T, 5> candidates{low, high, T{0}, T{1}, T{0}};
        if constexpr (std::is_signed_v<T>) {
            candidates[4] = T{-1};
        }
        for (const T candidate : candidates) {
            if (candidate >= low && candidate <= high) {
                edge_keys_[edge_count_++] = detail::key_of(candidate);
            }
        }
    }

    T draw(Source& source) const {
        if (source.fresh()) {
            const std::uint64_t key = fresh_key(source);
            if (source.traced()) {
                write_down(source, offset_of(key));
            }
            return detail::value_of_key<T>(key);
        }
        const std::uint64_t distance = source.choice(widest_);
        bool below = distance > above_;
        if (narrowest_ != 0) {
            if (distance != 0 && distance <= narrowest_) {
                below = source.choice(1) != 0;
            } else {
                (void)source.fixed_choice(below ? 1 : 0);
            }
        }
        return detail::value_of_key<T>(below ? target_key_ - distance : target_key_ + distance);
    }

    // The choices that stand for `value`, which must be in the range.
    [[nodiscard]] std::vector<std::uint64_t> choices_of(T value) const {
        const Offset offset = offset_of(detail::key_of(value));
        std::vector<std::uint64_t> choices{offset.distance};
        if (narrowest_ != 0) {
            choices.push_back(offset.below ? 1 : 0);
        }
        return choices;
    }

private:
    struct Offset {
        std::uint64_t distance = 0;
        bool below = false;
    };

    [[nodiscard]] Offset offset_of(std::uint64_t key) const {
        return key >= target_key_ ? Offset{key - target_key_, false}
                                  : Offset{target_key_ - key, true};
    }

    // The choices of a fresh value, as a replay reads them.
    void write_down(Source& source, Offset offset) const {
        const auto taken = [](std::uint64_t value) {
            return [value](quor_runtime::CaseGenerator&) { return value; };
        };
        (void)source.choice(widest_, taken(offset.distance));
        if (narrowest_ != 0) {
            if (offset.distance != 0 && offset.distance <= narrowest_) {
                (void)source.choice(1, taken(offset.below ? 1 : 0));
            } else {
                (void)source.fixed_choice(offset.below ? 1 : 0);
            }
        }
    }

    // A fresh value: in most cases, at an edge now and then and otherwise uniform over the
    // range; in a case whose integers are drawn unusually, from the other parts of the
    // distribution (see the top of this file).
    std::uint64_t fresh_key(Source& source) const {
        if (source.unusual_integers()) [[unlikely]] {
            const std::uint64_t key = unusual_key(source);
            source.keep_last_integer(key, std::is_signed_v<T>);
            return key;
        }
        if (source.now_and_then()) [[unlikely]] {
            return edge_keys_[source.edge_of(edge_count_)];
        }
        return uniform_key(source);
    }

    std::uint64_t uniform_key(Source& source) const {
        return low_key_ + source.random().size_inclusive(0, high_key_ - low_key_);
    }

    // One word of spare bits serves it all: which draw (3 bits), a step (4), a scale (2), a
    // direction (1) and a small distance (16). Every draw but the uniform one is worked out
    // and one of them taken, rather than branching on which it is, which no predictor can
    // guess.
    [[gnu::noinline]] std::uint64_t unusual_key(Source& source) const {
        const std::uint64_t bits = source.spare_bits(26);
        const std::uint64_t kind = bits & 7;
        if (kind == 1) {
            return uniform_key(source);
        }
        const std::uint64_t step = (bits >> 3) & 15;
        const unsigned scale = (bits >> 7) & 3;
        const bool up = ((bits >> 9) & 1) != 0;
        const std::uint64_t low_bits = (bits >> 10) & 0xffff;

        const std::uint64_t edge = edge_keys_[(low_bits * edge_count_) >> 16];

        // A distance of at most 3, 15, 255 or 65535, folded into the range.
        std::uint64_t distance =
            low_bits & ((std::uint64_t{1} << (2u << scale)) - 1) & widest_mask_;
        distance = distance > widest_ ? distance - widest_ - 1 : distance;
        const bool below = distance <= narrowest_ ? up : distance > above_;
        const std::uint64_t small = below ? target_key_ - distance : target_key_ + distance;

        const std::uint64_t from_bound = std::min(step, high_key_ - low_key_);
        const std::uint64_t near_bound = up ? low_key_ + from_bound : high_key_ - from_bound;

        const auto last = source.last_integer(std::is_signed_v<T>);
        const std::uint64_t from = std::clamp(last.value_or(small), low_key_, high_key_);
        const std::uint64_t near = step & ((std::uint64_t{2} << scale) - 1);
        const std::uint64_t near_last = !last ? small
                                        : up  ? from + std::min(near, high_key_ - from)
                                              : from - std::min(near, from - low_key_);

        const std::array<std::uint64_t, 8> keys{edge,       0,         small,     small,
                                                near_bound, near_last, near_last, near_last};
        return keys[kind];
    }

    std::uint64_t low_key_ = 0;
    std::uint64_t high_key_ = 0;
    std::uint64_t target_key_ = 0;
    std::uint64_t above_ = 0;        // the distance from the target to the high bound
    std::uint64_t widest_ = 0;       // the larger distance to a bound
    std::uint64_t widest_mask_ = 0;  // the fewest low bits that hold it
    std::uint64_t narrowest_ = 0;    // the smaller one: 0 when the target is a bound
    // The keys of the bounds, 0, 1 and -1 that the range holds (some perhaps twice).
    std::array<std::uint64_t, 5> edge_keys_{};
    std::size_t edge_count_ = 0;
};

template <std::integral T>
Integers<T> integers(T low, T high) {
    return Integers<T>(low, high);
}

template <std::integral T>
Integers<T> integers() {
    return Integers<T>(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

enum class FloatSpecials { Excluded, Included };

template <std::floating_point T>
class Floats {
    static_assert(std::numeric_limits<T>::is_iec559 && (sizeof(T) == 4 || sizeof(T) == 8));
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

public:
    using value_type = T;

    Floats(T low, T high, FloatSpecials specials)
        : low_(low), high_(high), specials_(specials == FloatSpecials::Included) {
        if (!(low <= high) || !std::isfinite(low) || !std::isfinite(high)) {
            detail::refuse_generator("floats: the range must be finite and low <= high");
        }
        // Non-negative doubles are ordered as their bits: each side of the target is a run of
        // bit patterns from `base_`.
        if (low >= 0) {
            base_ = bits(low);
            order_ = {bits(high) - base_, 0};
        } else if (high <= 0) {
            base_ = bits(-high);
            order_ = {0, bits(-low) - base_};
        } else {
            base_ = 0;
            order_ = {bits(high), bits(-low)};
        }
    }

    T draw(Source& source) const {
        if (specials_) {
            const std::uint64_t special =
                source.choice(specials.size(), [&](quor_runtime::CaseGenerator&) {
                    return source.now_and_then() ? 1 + source.edge_of(specials.size())
                                                 : std::uint64_t{0};
                });
            if (special != 0) {
                return specials[special - 1];
            }
        }
        const std::uint64_t choice =
            source.choice(order_.bound(), [&](quor_runtime::CaseGenerator& random) {
                return choice_of(source.now_and_then() ? edge(source) : uniform(random));
            });
        const auto [step, above] = order_.step(choice);
        const T magnitude = std::bit_cast<T>(static_cast<Bits>(base_ + step));
        // The side below the target holds the negative values; a range wholly on one side of
        // zero has no other.
        const bool negative = high_ <= 0 || (low_ < 0 && !above);
        return negative && magnitude != 0 ? -magnitude : magnitude;
    }

    [[nodiscard]] std::uint64_t choice_of(T value) const {
        const bool negative = value < 0;
        const std::uint64_t step = bits(negative ? -value : value) - base_;
        return order_.choice(step, high_ <= 0 ? false : !negative);
    }

private:
    static constexpr std::array<T, 4> specials{std::numeric_limits<T>::quiet_NaN(),
                                               std::numeric_limits<T>::infinity(),
                                               -std::numeric_limits<T>::infinity(), T(-0.0)};

    static std::uint64_t bits(T value) { return std::bit_cast<Bits>(value == 0 ? T{0} : value); }

    T uniform(quor_runtime::CaseGenerator& random) const {
        const T unit = static_cast<T>(random.size_inclusive(0, (std::uint64_t{1} << 53) - 1))
                       * static_cast<T>(0x1.0p-53);
        // Halved, so that the width of the widest range does not overflow.
        const T value = 2 * (low_ / 2 + unit * (high_ / 2 - low_ / 2));
        return std::clamp(value, low_, high_);
    }

    [[gnu::noinline, gnu::cold]] T edge(Source& source) const {
        std::array<T, 5> edges{};
        std::size_t count = 0;
        for (const T candidate : {low_, high_, T{0}, T{1}, T{-1}}) {
            if (candidate >= low_ && candidate <= high_) {
                edges[count++] = candidate;
            }
        }
        return edges[source.edge_of(count)];
    }

    T low_;
    T high_;
    bool specials_;
    std::uint64_t base_ = 0;
    detail::ZigZag order_{};
};

template <std::floating_point T>
Floats<T> floats(T low, T high, FloatSpecials specials = FloatSpecials::Excluded) {
    return Floats<T>(low, high, specials);
}

struct Booleans {
    using value_type = bool;
    bool draw(Source& source) const { return source.choice(1) != 0; }
};

inline Booleans booleans() {
    return {};
}

template <class T>
class ElementOf {
public:
    using value_type = T;

    explicit ElementOf(std::vector<T> elements) : elements_(std::move(elements)) {
        if (elements_.empty()) {
            detail::refuse_generator("element_of: there are no elements to choose from");
        }
    }

    T draw(Source& source) const {
        return elements_[static_cast<std::size_t>(source.choice(elements_.size() - 1))];
    }

private:
    std::vector<T> elements_;
};

template <class T>
ElementOf<T> element_of(std::initializer_list<T> elements) {
    return ElementOf<T>(std::vector<T>(elements));
}

template <class T>
ElementOf<T> element_of(std::vector<T> elements) {
    return ElementOf<T>(std::move(elements));
}

template <class C, Generator G>
class Containers {
public:
    using value_type = C;

    Containers(G element, std::size_t min_size, std::size_t max_size)
        : element_(std::move(element)), min_size_(min_size), max_size_(max_size) {
        if (min_size > max_size) {
            detail::refuse_generator("containers: the size range is empty (min > max)");
        }
    }

    // Past the smallest size, each element follows a flag that asks for it and the container
    // ends at a flag of 0, at its largest size too (a flag that can only be 0): an element
    // deleted with its flag leaves a container one shorter.
    C draw(Source& source) const {
        const std::size_t target = source.fresh() ? size(source) : 0;
        const std::size_t container = source.begin_container();
        C values;
        if constexpr (requires { values.reserve(target); }) {
            values.reserve(target);
        }
        if (source.fresh() && !source.traced()) {
            // Nothing written down: the flags, which a fresh case takes as they come, can go.
            for (std::size_t count = 0; count < target; ++count) {
                add(values, source);
            }
            return values;
        }
        for (std::size_t count = 0; count < max_size_ || min_size_ < max_size_; ++count) {
            const std::size_t begin = source.position();
            if (count >= min_size_ && !source.flag(count < target, count < max_size_)) {
                break;
            }
            const std::size_t element =
                source.begin_span(ChoiceTrace::SpanKind::Element, container, begin);
            add(values, source);
            source.end_span(element);
        }
        return values;
    }

private:
    void add(C& values, Source& source) const {
        if constexpr (requires { values.push_back(element_.draw(source)); }) {
            values.push_back(element_.draw(source));
        } else {
            values.insert(values.end(), element_.draw(source));
        }
    }

    std::size_t size(Source& source) const {
        if (source.now_and_then()) {
            return source.edge_of(2) == 0 ? min_size_ : max_size_;
        }
        return source.random().size_inclusive(min_size_, max_size_);
    }

    G element_;
    std::size_t min_size_;
    std::size_t max_size_;
};

template <class C, Generator G>
Containers<C, G> containers(G element, std::size_t min_size, std::size_t max_size) {
    return Containers<C, G>(std::move(element), min_size, max_size);
}

template <Generator G>
Containers<std::vector<value_of<G>>, G> vectors(G element, std::size_t min_size,
                                                std::size_t max_size) {
    return Containers<std::vector<value_of<G>>, G>(std::move(element), min_size, max_size);
}

template <Generator... G>
struct Tuples {
    using value_type = std::tuple<value_of<G>...>;
    std::tuple<G...> generators;

    value_type draw(Source& source) const {
        // Braced, so that the values are drawn in order.
        return std::apply([&](const G&... each) { return value_type{each.draw(source)...}; },
                          generators);
    }
};

template <Generator... G>
Tuples<G...> tuples(G... generators) {
    return Tuples<G...>{std::tuple<G...>(std::move(generators)...)};
}

template <class T, Generator... G>
struct Construct {
    using value_type = T;
    std::tuple<G...> generators;

    T draw(Source& source) const {
        return std::apply([&](const G&... each) { return T{each.draw(source)...}; }, generators);
    }
};

template <class T, Generator... G>
Construct<T, G...> construct(G... generators) {
    return Construct<T, G...>{std::tuple<G...>(std::move(generators)...)};
}

template <Generator G, class F>
struct Mapped {
    using value_type = std::decay_t<std::invoke_result_t<const F&, value_of<G>>>;
    G generator;
    F function;

    value_type draw(Source& source) const { return std::invoke(function, generator.draw(source)); }
};

template <Generator G, class F>
Mapped<G, F> map(G generator, F function) {
    return Mapped<G, F>{std::move(generator), std::move(function)};
}

template <Generator G, class F>
requires Generator<std::decay_t<std::invoke_result_t<const F&, value_of<G>>>>
struct FlatMapped {
    using inner_type = std::decay_t<std::invoke_result_t<const F&, value_of<G>>>;
    using value_type = value_of<inner_type>;
    G generator;
    F function;

    value_type draw(Source& source) const {
        return std::invoke(function, generator.draw(source)).draw(source);
    }
};

template <Generator G, class F>
FlatMapped<G, F> flat_map(G generator, F function) {
    return FlatMapped<G, F>{std::move(generator), std::move(function)};
}

// Values drawn for one case before the case is discarded.
inline constexpr std::size_t filter_tries = 100;

template <Generator G, class P>
struct Filtered {
    using value_type = value_of<G>;
    G generator;
    P predicate;

    value_type draw(Source& source) const {
        for (std::size_t tries = 0; tries < filter_tries; ++tries) {
            value_type value = generator.draw(source);
            if (std::invoke(predicate, std::as_const(value))) {
                return value;
            }
        }
        Source::discard();
    }
};

template <Generator G, class P>
Filtered<G, P> filter(G generator, P predicate) {
    return Filtered<G, P>{std::move(generator), std::move(predicate)};
}

template <Generator... G>
struct OneOf {
    using value_type = std::common_type_t<value_of<G>...>;
    std::tuple<G...> generators;

    value_type draw(Source& source) const {
        const auto chosen = static_cast<std::size_t>(source.choice(sizeof...(G) - 1));
        return draw_from<0>(chosen, source);
    }

private:
    template <std::size_t I>
    value_type draw_from(std::size_t chosen, Source& source) const {
        if constexpr (I + 1 < sizeof...(G)) {
            if (chosen != I) {
                return draw_from<I + 1>(chosen, source);
            }
        }
        return std::get<I>(generators).draw(source);
    }
};

template <Generator... G>
requires(sizeof...(G) > 0) OneOf<G...> one_of(G... generators) {
    return OneOf<G...>{std::tuple<G...>(std::move(generators)...)};
}

namespace detail {

// What a recursive generator draws, shared by its copies and pointed to by its `self`.
template <class T>
struct RecursiveDefinition {
    std::function<T(Source&)> base;
    std::function<T(Source&)> extended;
    std::size_t max_depth = 0;

    // A value of the base, or at a depth below the limit, one time in two on a fresh case and
    // by a choice of 1, an extended one, its own `self` one level deeper.
    T draw(Source& source) const {
        const std::size_t node = source.begin_span(
            ChoiceTrace::SpanKind::Node, std::bit_cast<std::uintptr_t>(this), source.position());
        const bool extend =
            source.depth() < max_depth && source.choice(1, [&](quor_runtime::CaseGenerator&) {
                return std::uint64_t{source.coin()};
            }) != 0;
        T value = extend ? extended_one_deeper(source) : base(source);
        source.end_span(node);
        return value;
    }

    T extended_one_deeper(Source& source) const {
        struct Deeper {
            Source& source;
            explicit Deeper(Source& s) : source(s) { source.enter(); }
            ~Deeper() { source.leave(); }
            Deeper(const Deeper&) = delete;
            Deeper& operator=(const Deeper&) = delete;
        } deeper(source);
        return extended(source);
    }
};

}  // namespace detail

// The generator that a recursive generator hands to its `extend`: it draws again from the
// recursive generator, one level deeper. Valid while the recursive generator (or a copy) lives.
template <class T>
class Self {
public:
    using value_type = T;

    explicit Self(const detail::RecursiveDefinition<T>* definition) : definition_(definition) {}

    T draw(Source& source) const { return definition_->draw(source); }

private:
    const detail::RecursiveDefinition<T>* definition_;
};

template <class T>
class Recursive {
public:
    using value_type = T;

    explicit Recursive(std::shared_ptr<const detail::RecursiveDefinition<T>> definition)
        : definition_(std::move(definition)) {}

    T draw(Source& source) const { return definition_->draw(source); }

private:
    std::shared_ptr<const detail::RecursiveDefinition<T>> definition_;
};

// A value of `base`, or of the generator `extend(self)`, where `self` (a Self<T>) draws a value
// of the same kind, nested one level deeper; from `max_depth` levels down, of `base` alone, so
// that every value ends. `base` is the simpler: a tree shrinks towards its leaves.
template <Generator B, class Extend>
requires Generator<std::invoke_result_t<const Extend&, Self<value_of<B>>>> Recursive<value_of<B>>
recursive(B base, const Extend& extend, std::size_t max_depth) {
    using T = value_of<B>;
    auto definition = std::make_shared<detail::RecursiveDefinition<T>>();
    definition->base = [base = std::move(base)](Source& source) -> T { return base.draw(source); };
    definition->extended = [extended = extend(Self<T>(definition.get()))](Source& source) -> T {
        return T(extended.draw(source));
    };
    definition->max_depth = max_depth;
    return Recursive<T>(std::move(definition));
}

}  // namespace quor_harness::gen
