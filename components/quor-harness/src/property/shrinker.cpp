#include "property/shrinker.hpp"

#include <algorithm>
#include <bit>
#include <map>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace quor_harness {
namespace {

using Clock = std::chrono::steady_clock;
using Choices = std::vector<std::uint64_t>;
using Span = gen::ChoiceTrace::Span;
using SpanKind = gen::ChoiceTrace::SpanKind;

// Fewer choices, or as many and smaller in the first that differs.
bool simpler(std::span<const std::uint64_t> candidate, std::span<const std::uint64_t> current) {
    if (candidate.size() != current.size()) {
        return candidate.size() < current.size();
    }
    return std::ranges::lexicographical_compare(candidate, current);
}

// A hash of a sequence of choices, for remembering the candidates run: two sequences of one
// hash are taken as one, which at worst leaves a smaller case untried.
std::uint64_t hash_of(std::span<const std::uint64_t> values) {
    std::uint64_t hash = values.size();
    for (const std::uint64_t value : values) {
        hash = std::rotl((hash ^ value) * 0x9e3779b97f4a7c15, 27);
    }
    return hash;
}

Choices erased(const Choices& values, std::size_t begin, std::size_t end) {
    Choices candidate;
    candidate.reserve(values.size() - (end - begin));
    candidate.insert(candidate.end(), values.begin(),
                     values.begin() + static_cast<std::ptrdiff_t>(begin));
    candidate.insert(candidate.end(), values.begin() + static_cast<std::ptrdiff_t>(end),
                     values.end());
    return candidate;
}

// How far apart two choices may be for the passes that change two at once: neighbouring
// members of a tuple, neighbouring elements of a container with their flags between them.
constexpr std::size_t pair_reach = 8;

// The longest run of choices deleted at once without spans to go by: a small subtree.
constexpr std::size_t longest_run = 8;

// The most candidates remembered as run, some 40 MB.
constexpr std::size_t most_remembered = std::size_t{1} << 20;

class Shrinker {
public:
    Shrinker(const CaseReplay& replay, const ShrinkLimits& limits)
        : replay_(replay), step_limit_(limits.steps), deadline_(Clock::now() + limits.time) {}

    std::optional<Shrunk> run(std::span<const std::uint64_t> initial) {
        if (!replay_.draw(initial, current_) || !replay_.fails()) {
            return std::nullopt;
        }
        tried_.insert(hash_of(current_.values));
        // Every pass in every round, those that take the case apart first: a pass left for when
        // the others find nothing would wait behind one that finds a little each round.
        while (!stopped()) {
            const Choices before = current_.values;
            delete_elements();
            lift_nodes();
            minimize_choices();
            lower_equal_choices();
            sort_siblings();
            redistribute();
            lower_pairs();
            delete_runs();
            if (current_.values == before) {
                break;
            }
        }
        return Shrunk{current_.values, steps_, runs_, stop_};
    }

private:
    [[nodiscard]] bool stopped() const { return stop_ != ShrinkStop::Minimal; }

    [[nodiscard]] bool is_flag(std::size_t position) const {
        return std::ranges::binary_search(current_.flags, position);
    }

    // Runs `candidate` and keeps it when it fails and its inputs' choices are simpler than the
    // current case's.
    bool consider(const Choices& candidate) {
        if (tried_.size() >= most_remembered) {
            tried_.clear();  // what was run is forgotten, rather than memory held without end
        }
        if (stopped() || !simpler(candidate, current_.values)
            || !tried_.insert(hash_of(candidate)).second) {
            return false;
        }
        if (steps_ >= step_limit_) {
            stop_ = ShrinkStop::StepLimit;
            return false;
        }
        if (Clock::now() >= deadline_) {
            stop_ = ShrinkStop::TimeLimit;
            return false;
        }
        if (!replay_.draw(candidate, attempt_) || !simpler(attempt_.values, current_.values)) {
            return false;
        }
        if (attempt_.values != candidate && !tried_.insert(hash_of(attempt_.values)).second) {
            return false;
        }
        ++runs_;
        if (!replay_.fails()) {
            return false;
        }
        std::swap(current_, attempt_);
        ++steps_;
        return true;
    }

    // The current choices with those at `positions` set to `value`.
    [[nodiscard]] Choices with(const std::vector<std::size_t>& positions,
                               std::uint64_t value) const {
        Choices candidate = current_.values;
        for (const std::size_t position : positions) {
            candidate[position] = value;
        }
        return candidate;
    }

    // Whether the choices at `positions` are still there and all of one value.
    [[nodiscard]] bool hold_one_value(const std::vector<std::size_t>& positions) const {
        return std::ranges::all_of(positions, [&](std::size_t position) {
            return position < current_.values.size()
                   && current_.values[position] == current_.values[positions.front()];
        });
    }

    // The smallest value of the choices at `positions` (all equal, and failing) that still
    // fails, found by halving, as if failing were monotone in it; unless one or two less
    // already passes, which spares the halving for a value that is already as low as it goes.
    void lower(const std::vector<std::size_t>& positions) {
        const std::uint64_t value = current_.values[positions.front()];
        if (consider(with(positions, 0)) || value == 1) {
            return;
        }
        if (!consider(with(positions, value - 1))
            && (value == 2 || !consider(with(positions, value - 2)))) {
            return;
        }
        std::uint64_t passes = 0;
        while (!stopped() && hold_one_value(positions)) {
            const std::uint64_t fails = current_.values[positions.front()];
            if (fails <= passes + 1) {
                return;
            }
            const std::uint64_t middle = passes + (fails - passes) / 2;
            if (!consider(with(positions, middle))) {
                passes = middle;
            }
        }
    }

    // The largest amount from 1 to `most` by which `made(amount)` still fails, kept: `most`
    // first, then 1, then halving between, as if failing were monotone in the amount.
    template <class Make>
    void search_amount(std::uint64_t most, const Make& made) {
        if (most == 0 || consider(made(most)) || most == 1 || !consider(made(1))) {
            return;
        }
        std::uint64_t fails = 1;
        std::uint64_t passes = most;
        while (passes - fails > 1 && !stopped()) {
            const std::uint64_t middle = fails + (passes - fails) / 2;
            if (consider(made(middle))) {
                fails = middle;
            } else {
                passes = middle;
            }
        }
    }

    [[nodiscard]] std::vector<Span> elements_of(std::uint64_t container) const {
        std::vector<Span> elements;
        for (const Span& span : current_.spans) {
            if (span.kind == SpanKind::Element && span.label == container) {
                elements.push_back(span);
            }
        }
        return elements;
    }

    // The nearest choice before `position` that is not 0 and not a container's flag: what
    // often sets how much of what follows is drawn, such as a length.
    [[nodiscard]] std::optional<std::size_t> nearest_earlier(std::size_t position) const {
        while (position-- > 0) {
            if (current_.values[position] != 0 && !is_flag(position)) {
                return position;
            }
        }
        return std::nullopt;
    }

    // Runs of a container's elements deleted, the longest runs first: halves, quarters... down
    // to single elements. Elements without flags are counted by something drawn earlier, as a
    // length: that choice is lowered by as many at once.
    void delete_elements() {
        for (std::uint64_t container = 0; !stopped(); ++container) {
            const bool any_left = std::ranges::any_of(current_.spans, [&](const Span& span) {
                return span.kind == SpanKind::Element && span.label >= container;
            });
            if (!any_left) {
                return;
            }
            auto elements = elements_of(container);
            for (std::size_t run = std::bit_floor(elements.size()); run > 0 && !stopped();
                 run /= 2) {
                for (std::size_t first = 0; first + run <= elements.size() && !stopped();) {
                    if (delete_element_run(elements, first, run)) {
                        elements = elements_of(container);
                    } else {
                        first += run;
                    }
                }
            }
        }
    }

    bool delete_element_run(const std::vector<Span>& elements, std::size_t first, std::size_t run) {
        const Choices candidate =
            erased(current_.values, elements[first].begin, elements[first + run - 1].end);
        if (!is_flag(elements[first].begin)) {
            const auto length = nearest_earlier(elements.front().begin);
            if (length && current_.values[*length] >= run) {
                Choices shorter = candidate;
                shorter[*length] -= run;
                if (consider(shorter)) {
                    return true;
                }
            }
        }
        return consider(candidate);
    }

    // A recursive generator's value replaced by one nested in it: a tree by one of its
    // subtrees.
    void lift_nodes() {
        for (std::size_t outer = 0; outer < current_.spans.size() && !stopped(); ++outer) {
            for (std::size_t inner = outer + 1;
                 inner < current_.spans.size() && outer < current_.spans.size() && !stopped();
                 ++inner) {
                const Span node = current_.spans[outer];
                const Span nested = current_.spans[inner];
                if (node.kind != SpanKind::Node || nested.begin >= node.end) {
                    break;
                }
                if (nested.kind != SpanKind::Node || nested.label != node.label) {
                    continue;
                }
                Choices candidate(
                    current_.values.begin(),
                    current_.values.begin() + static_cast<std::ptrdiff_t>(node.begin));
                candidate.insert(
                    candidate.end(),
                    current_.values.begin() + static_cast<std::ptrdiff_t>(nested.begin),
                    current_.values.begin() + static_cast<std::ptrdiff_t>(nested.end));
                candidate.insert(candidate.end(),
                                 current_.values.begin() + static_cast<std::ptrdiff_t>(node.end),
                                 current_.values.end());
                if (consider(candidate)) {
                    inner = outer;  // the lifted value in its place: its own nested ones next
                }
            }
        }
    }

    void minimize_choices() {
        for (std::size_t position = 0; position < current_.values.size() && !stopped();
             ++position) {
            if (current_.values[position] != 0) {
                lower({position});
            }
        }
    }

    // Choices of one value lowered together, a repeated value staying repeated; not the
    // containers' flags, which share the value 1 with no meaning of a value.
    void lower_equal_choices() {
        std::map<std::uint64_t, std::vector<std::size_t>> positions_of_value;
        for (std::size_t position = 0; position < current_.values.size(); ++position) {
            if (current_.values[position] != 0 && !is_flag(position)) {
                positions_of_value[current_.values[position]].push_back(position);
            }
        }
        for (const auto& [value, positions] : positions_of_value) {
            if (stopped()) {
                return;
            }
            const bool unchanged = std::ranges::all_of(positions, [&](std::size_t position) {
                return position < current_.values.size() && current_.values[position] == value
                       && !is_flag(position);
            });
            if (positions.size() > 1 && unchanged) {
                lower(positions);
            }
        }
    }

    // The siblings (the elements of a container, the nested values of a recursive one side by
    // side) put in order, the simplest first; failing that, one neighbouring pair swapped.
    void sort_siblings() {
        bool sorted_one = true;
        while (sorted_one && !stopped()) {
            sorted_one = false;
            std::map<std::tuple<std::size_t, SpanKind, std::uint64_t>, std::vector<Span>> groups;
            for (const Span& span : current_.spans) {
                groups[{span.parent, span.kind, span.label}].push_back(span);
            }
            for (const auto& [key, siblings] : groups) {
                if (siblings.size() > 1 && sort_group(siblings)) {
                    sorted_one = true;
                    break;  // the spans moved: grouped again
                }
            }
        }
    }

    [[nodiscard]] Choices piece(const Span& span) const {
        return {current_.values.begin() + static_cast<std::ptrdiff_t>(span.begin),
                current_.values.begin() + static_cast<std::ptrdiff_t>(span.end)};
    }

    // The current choices with the siblings' places filled by `pieces`, in order.
    [[nodiscard]] Choices placed(const std::vector<Span>& siblings,
                                 const std::vector<Choices>& pieces) const {
        Choices candidate(
            current_.values.begin(),
            current_.values.begin() + static_cast<std::ptrdiff_t>(siblings.front().begin));
        for (std::size_t index = 0; index < siblings.size(); ++index) {
            candidate.insert(candidate.end(), pieces[index].begin(), pieces[index].end());
            const std::size_t gap_end =
                index + 1 < siblings.size() ? siblings[index + 1].begin : current_.values.size();
            candidate.insert(
                candidate.end(),
                current_.values.begin() + static_cast<std::ptrdiff_t>(siblings[index].end),
                current_.values.begin() + static_cast<std::ptrdiff_t>(gap_end));
        }
        return candidate;
    }

    bool sort_group(const std::vector<Span>& siblings) {
        std::vector<Choices> pieces;
        pieces.reserve(siblings.size());
        for (const Span& span : siblings) {
            pieces.push_back(piece(span));
        }
        // The order of two pieces that puts the smaller choices first, whatever their lengths.
        const auto before = [](const Choices& left, const Choices& right) {
            Choices left_first = left;
            left_first.insert(left_first.end(), right.begin(), right.end());
            Choices right_first = right;
            right_first.insert(right_first.end(), left.begin(), left.end());
            return left_first < right_first;
        };
        std::vector<Choices> sorted = pieces;
        std::ranges::stable_sort(sorted, before);
        if (sorted == pieces) {
            return false;
        }
        if (consider(placed(siblings, sorted))) {
            return true;
        }
        for (std::size_t index = 0; index + 1 < pieces.size() && !stopped(); ++index) {
            if (before(pieces[index + 1], pieces[index])) {
                std::vector<Choices> swapped = pieces;
                std::swap(swapped[index], swapped[index + 1]);
                if (consider(placed(siblings, swapped))) {
                    return true;
                }
            }
        }
        return false;
    }

    // Runs of up to eight choices deleted anywhere, the longest first: a small subtree of a
    // generator of the user's own, which leaves no spans; each also with the nearest earlier
    // choice lowered by one, as a length that counted what was deleted.
    void delete_runs() {
        for (std::size_t run = longest_run; run > 0 && !stopped(); --run) {
            for (std::size_t first = current_.values.size(); first-- > 0 && !stopped();) {
                if (first + run > current_.values.size()) {
                    continue;
                }
                const Choices candidate = erased(current_.values, first, first + run);
                if (consider(candidate)) {
                    continue;
                }
                if (const auto length = nearest_earlier(first)) {
                    Choices shorter = candidate;
                    --shorter[*length];
                    (void)consider(shorter);
                }
            }
        }
    }

    // An amount moved from a choice onto a later one, within that one's bound, as much as
    // still fails: a sum over a bound keeps its total while its first terms become as small as
    // they can.
    void redistribute() {
        for (std::size_t from = 0; from < current_.values.size() && !stopped(); ++from) {
            for (std::size_t to = from + 1;
                 to < std::min(current_.values.size(), from + 1 + pair_reach) && !stopped(); ++to) {
                if (current_.values[from] == 0 || is_flag(from) || is_flag(to)) {
                    continue;
                }
                const Choices start = current_.values;
                const std::uint64_t room = current_.bounds[to] - start[to];
                search_amount(std::min(start[from], room), [&](std::uint64_t amount) {
                    Choices candidate = start;
                    candidate[from] -= amount;
                    candidate[to] += amount;
                    return candidate;
                });
            }
        }
    }

    // Two choices lowered by one amount, as much as still fails: two values that must stay
    // apart by as much, or a choice of a kind together with one that its kind reads.
    void lower_pairs() {
        for (std::size_t first = 0; first < current_.values.size() && !stopped(); ++first) {
            for (std::size_t second = first + 1;
                 second < std::min(current_.values.size(), first + 1 + pair_reach) && !stopped();
                 ++second) {
                const Choices start = current_.values;
                if (start[first] == 0 || start[second] == 0 || is_flag(first) || is_flag(second)) {
                    continue;
                }
                search_amount(std::min(start[first], start[second]), [&](std::uint64_t amount) {
                    Choices candidate = start;
                    candidate[first] -= amount;
                    candidate[second] -= amount;
                    return candidate;
                });
            }
        }
    }

    const CaseReplay& replay_;
    std::size_t step_limit_;
    Clock::time_point deadline_;
    gen::ChoiceTrace current_;
    gen::ChoiceTrace attempt_;
    std::unordered_set<std::uint64_t> tried_;
    std::size_t steps_ = 0;
    std::size_t runs_ = 0;
    ShrinkStop stop_ = ShrinkStop::Minimal;
};

}  // namespace

std::optional<Shrunk> shrink(std::span<const std::uint64_t> choices, const CaseReplay& replay,
                             const ShrinkLimits& limits) {
    return Shrinker(replay, limits).run(choices);
}

}  // namespace quor_harness
