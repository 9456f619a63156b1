#include "property/shrinker.hpp"

#include <algorithm>
#include <bit>
#include <map>
#include <utility>

namespace quor_harness {
namespace {

using Clock = std::chrono::steady_clock;
using Choices = std::vector<std::uint64_t>;

// Fewer choices, or as many and smaller in the first that differs.
bool simpler(const Choices& candidate, const Choices& current) {
    if (candidate.size() != current.size()) {
        return candidate.size() < current.size();
    }
    return candidate < current;
}

// How far apart two choices may be for the redistribution pass: neighbouring members of a
// tuple, and neighbouring elements of a container with their flags between them.
constexpr std::size_t redistribution_reach = 8;

class Shrinker {
public:
    Shrinker(const CaseFails& fails, const ShrinkLimits& limits)
        : fails_(fails), step_limit_(limits.steps), deadline_(Clock::now() + limits.time) {}

    std::optional<Shrunk> run(std::span<const std::uint64_t> initial) {
        if (!fails_(initial, current_)) {
            return std::nullopt;
        }
        while (!stopped()) {
            const Choices before = current_.values;
            delete_elements();
            delete_choices();
            minimize_choices();
            lower_equal_choices();
            redistribute();
            if (current_.values == before) {
                break;
            }
        }
        return Shrunk{current_.values, steps_, stop_};
    }

private:
    [[nodiscard]] bool stopped() const { return stop_ != ShrinkStop::Minimal; }

    // Runs `candidate` and keeps it when it fails and is simpler than the current case.
    bool consider(const Choices& candidate) {
        if (stopped() || !simpler(candidate, current_.values)) {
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
        if (!fails_(candidate, attempt_) || !simpler(attempt_.values, current_.values)) {
            return false;
        }
        std::swap(current_, attempt_);
        ++steps_;
        return true;
    }

    bool consider_with(const std::vector<std::size_t>& positions, std::uint64_t value) {
        Choices candidate = current_.values;
        for (const std::size_t position : positions) {
            if (position >= candidate.size()) {
                return false;
            }
            candidate[position] = value;
        }
        return consider(candidate);
    }

    // The smallest value of the choices at `positions` (all equal, and failing) that still
    // fails, found by halving, as if failing were monotone in it.
    void lower(const std::vector<std::size_t>& positions) {
        if (consider_with(positions, 0)) {
            return;
        }
        std::uint64_t passes = 0;
        std::uint64_t fails = current_.values[positions.front()];
        while (fails - passes > 1 && !stopped()) {
            const std::uint64_t middle = passes + (fails - passes) / 2;
            if (consider_with(positions, middle)) {
                fails = middle;
            } else {
                passes = middle;
            }
        }
    }

    std::vector<gen::ChoiceTrace::Element> elements_of(std::size_t container) const {
        std::vector<gen::ChoiceTrace::Element> elements;
        for (const auto& element : current_.elements) {
            if (element.container == container) {
                elements.push_back(element);
            }
        }
        return elements;
    }

    // Runs of a container's elements deleted, the longest runs first: halves, quarters... down
    // to single elements.
    void delete_elements() {
        for (std::size_t container = 0; !stopped(); ++container) {
            const bool any_left = std::ranges::any_of(
                current_.elements, [&](const auto& e) { return e.container >= container; });
            if (!any_left) {
                return;
            }
            auto elements = elements_of(container);
            for (std::size_t run = std::bit_floor(elements.size()); run > 0 && !stopped();
                 run /= 2) {
                for (std::size_t first = 0; first + run <= elements.size() && !stopped();) {
                    Choices candidate = current_.values;
                    candidate.erase(
                        candidate.begin() + static_cast<std::ptrdiff_t>(elements[first].begin),
                        candidate.begin()
                            + static_cast<std::ptrdiff_t>(elements[first + run - 1].end));
                    if (consider(candidate)) {
                        elements = elements_of(container);
                    } else {
                        first += run;
                    }
                }
            }
        }
    }

    // Single choices and pairs deleted, from the last: what no container's element holds.
    void delete_choices() {
        for (const std::size_t length : {std::size_t{2}, std::size_t{1}}) {
            for (std::size_t first = current_.values.size(); first-- > 0 && !stopped();) {
                if (first + length > current_.values.size()) {
                    continue;
                }
                Choices candidate = current_.values;
                candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(first),
                                candidate.begin() + static_cast<std::ptrdiff_t>(first + length));
                (void)consider(candidate);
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

    // Choices of one value lowered together: a repeated value stays repeated.
    void lower_equal_choices() {
        std::map<std::uint64_t, std::vector<std::size_t>> positions_of_value;
        for (std::size_t position = 0; position < current_.values.size(); ++position) {
            if (current_.values[position] != 0) {
                positions_of_value[current_.values[position]].push_back(position);
            }
        }
        for (const auto& [value, positions] : positions_of_value) {
            if (stopped()) {
                return;
            }
            const bool unchanged = std::ranges::all_of(positions, [&](std::size_t position) {
                return position < current_.values.size() && current_.values[position] == value;
            });
            if (positions.size() > 1 && unchanged) {
                lower(positions);
            }
        }
    }

    // As much as possible of a choice moved onto a later one, within that one's bound: a sum
    // over a bound keeps its total while its first terms become as small as they can.
    void redistribute() {
        for (std::size_t from = 0; from < current_.values.size() && !stopped(); ++from) {
            for (std::size_t to = from + 1;
                 to < std::min(current_.values.size(), from + 1 + redistribution_reach)
                 && current_.values[from] != 0 && !stopped();
                 ++to) {
                const std::uint64_t room = current_.bounds[to] - current_.values[to];
                const std::uint64_t moved = std::min(current_.values[from], room);
                if (moved == 0) {
                    continue;
                }
                Choices candidate = current_.values;
                candidate[from] -= moved;
                candidate[to] += moved;
                (void)consider(candidate);
            }
        }
    }

    const CaseFails& fails_;
    std::size_t step_limit_;
    Clock::time_point deadline_;
    gen::ChoiceTrace current_;
    gen::ChoiceTrace attempt_;
    std::size_t steps_ = 0;
    ShrinkStop stop_ = ShrinkStop::Minimal;
};

}  // namespace

std::optional<Shrunk> shrink(std::span<const std::uint64_t> choices, const CaseFails& fails,
                             const ShrinkLimits& limits) {
    return Shrinker(fails, limits).run(choices);
}

}  // namespace quor_harness
