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
//   filter(g, predicate)         a value of g that the predicate keeps; a case for which 100
//                                drawn values were all rejected is discarded, and a property
//                                with more discarded cases than it runs gives up with an error
//   one_of(g...)                 a value of one of the generators (of one value type)
//
// Integers and floats are drawn now and then (one time in eight) at their edges: the bounds, 0,
// 1 and -1 when the range holds them, and for floats with specials the special values; the
// sizes of containers, at their smallest and largest.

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
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quor/runtime/case_generator.hpp"

namespace quor_harness::gen {

// The choices of one run of a case, as the source wrote them down. The bounds and the spans of
// containers' elements are written only while a case is replayed, for the shrinker.
struct ChoiceTrace {
    struct Element {
        std::size_t begin;      // its first choice (the flag that asked for it, if any)
        std::size_t end;        // past its last choice
        std::size_t container;  // the container's number among those of the case, in draw order
    };
    std::vector<std::uint64_t> values;
    std::vector<std::uint64_t> bounds;
    std::vector<Element> elements;

    void clear() {
        values.clear();
        bounds.clear();
        elements.clear();
    }
};

// Thrown by a source when a filter has rejected too many values: the case is discarded. Not a
// std::exception, so that a test's handlers of those let it through.
struct Discarded {};

// The draws of fresh cases, one case after another: the generator, and the bits of the last
// word drawn for edges that no case has used yet.
struct FreshDraws {
    explicit FreshDraws(quor_runtime::CaseGenerator& generator) : random(&generator) {}

    quor_runtime::CaseGenerator* random;
    std::uint64_t edge_bits = 0;
    unsigned edge_bits_left = 0;
};

class Source {
public:
    // A fresh case: every choice drawn from `draws` and written to `trace`.
    Source(FreshDraws& draws, ChoiceTrace& trace)
        : random_(draws.random), draws_(&draws), trace_(&trace) {}
    // A fresh case whose choices are not written down: one that can be drawn again from the
    // same draws, should it fail.
    explicit Source(FreshDraws& draws) : random_(draws.random), draws_(&draws), trace_(nullptr) {}
    // A case run again: the choices read from `replayed` (0 past its end, its bound where it
    // is above the bound asked for), and written to `trace` with their bounds.
    Source(std::span<const std::uint64_t> replayed, ChoiceTrace& trace)
        : replayed_(replayed), trace_(&trace) {}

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

    // A choice of 0 or 1 that a fresh case takes as `fresh_value`.
    bool flag(bool fresh_value) {
        return choice(1, [fresh_value](
                             quor_runtime::CaseGenerator&) { return std::uint64_t{fresh_value}; })
               != 0;
    }

    // On a fresh case, true one time in eight: for drawing edge values.
    bool now_and_then() { return spare_bits(3) == 0; }

    // On a fresh case, one of `count` (at most 8) edge values to draw, nearly uniformly.
    std::size_t edge_of(std::size_t count) { return spare_bits(3) % count; }

    // How many choices the case has made so far.
    [[nodiscard]] std::size_t position() const {
        return trace_ != nullptr ? trace_->values.size() : 0;
    }

    // A new container's number, and the span of one of its elements, from `begin` to the
    // current position (written while replaying only).
    std::size_t begin_container() { return containers_++; }
    void end_element(std::size_t container, std::size_t begin) {
        if (random_ == nullptr) {
            trace_->elements.push_back({begin, trace_->values.size(), container});
        }
    }

    [[noreturn]] static void discard() { throw Discarded{}; }

private:
    std::uint64_t replayed_choice(std::uint64_t bound);

    // `width` bits of a word of the generator's, a word serving many draws.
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

    quor_runtime::CaseGenerator* random_ = nullptr;
    FreshDraws* draws_ = nullptr;
    std::span<const std::uint64_t> replayed_;
    std::size_t next_ = 0;
    ChoiceTrace* trace_;
    std::size_t containers_ = 0;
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

template <std::integral T>
class Integers {
public:
    using value_type = T;

    Integers(T low, T high) {
        if (low > high) {
            detail::refuse_generator("integers: the range is empty (low > high)");
        }
        const T target = std::clamp(T{0}, low, high);
        target_key_ = detail::key_of(target);
        order_ = {detail::key_of(high) - target_key_, target_key_ - detail::key_of(low)};
        std::array<T, 5> candidates{low, high, T{0}, T{1}, T{0}};
        if constexpr (std::is_signed_v<T>) {
            candidates[4] = T{-1};
        }
        for (const T candidate : candidates) {
            if (candidate >= low && candidate <= high) {
                edge_choices_[edge_count_++] = choice_of(candidate);
            }
        }
    }

    T draw(Source& source) const {
        const std::uint64_t choice =
            source.choice(order_.bound(), [&](quor_runtime::CaseGenerator& random) {
                if (source.now_and_then()) [[unlikely]] {
                    return edge_choices_[source.edge_of(edge_count_)];
                }
                return random.size_inclusive(0, order_.bound());
            });
        const auto [step, above] = order_.step(choice);
        return detail::value_of_key<T>(target_key_ + (above ? step : std::uint64_t{0} - step));
    }

    // The choice that stands for `value`, which must be in the range.
    [[nodiscard]] std::uint64_t choice_of(T value) const {
        const std::uint64_t key = detail::key_of(value);
        return key >= target_key_ ? order_.choice(key - target_key_, true)
                                  : order_.choice(target_key_ - key, false);
    }

private:
    std::uint64_t target_key_ = 0;
    detail::ZigZag order_{};
    // The choices of the bounds, 0, 1 and -1 that the range holds (some perhaps twice).
    std::array<std::uint64_t, 5> edge_choices_{};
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
    // ends at a flag of 0: an element deleted with its flag leaves a container one shorter.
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
        for (std::size_t count = 0; count < max_size_; ++count) {
            const std::size_t begin = source.position();
            if (count >= min_size_ && !source.flag(count < target)) {
                break;
            }
            add(values, source);
            source.end_element(container, begin);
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

}  // namespace quor_harness::gen
