// How well failures shrink: each property of quor/harness/testing/shrink_shapes.hpp run through
// the property engine from 100 seeds (1 to 100), printing per property the share of seeds
// whose failure was found, the share shrunk to the smallest case known for it, the mean cases
// run before the failure and the mean evaluations of the property (those cases and the shrink
// attempts run), with the most evaluations that the goal allows where there is one. Every
// smallest case reported is checked to fail again when run. Exits with status 1 when a goal is
// missed.
//
// `bench-shrink-shapes [seeds [text]]` runs the first `seeds` seeds (100 by default); with a
// text, only the properties whose description holds it, printing each seed's report.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "quor/harness/property.hpp"
#include "quor/harness/testing/shrink_shapes.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/error.hpp"
#include "verdict/test_run_context.hpp"

namespace {

namespace gen = quor_harness::gen;
namespace shapes = quor_harness_shrink_shapes;

// One run of a property from one seed.
struct Outcome {
    // Set only from the engine's report, so a failure whose text `cases_of` cannot read counts as
    // not found.
    bool found = false;
    bool smallest = false;
    bool minimal_fails = false;  // the smallest case reported fails when run again
    std::size_t cases = 0;
    // Stays 0 when no failure was found, which lets `main` sum it over all seeds and divide by the
    // found ones alone.
    std::size_t evaluations = 0;
    std::string report;
};

// The body's calls of one property, and the inputs of the last: the smallest case, which the
// engine runs once more for its report.
template <auto Fault, class... T>
struct Calls {
    // Static because the body is passed to the engine as a plain function and has no object to
    // keep state in. Rows with the same fault and value types share these, so `run_once` must
    // clear them before each check.
    static inline std::size_t count = 0;
    static inline std::optional<std::tuple<T...>> last;
};

// Passes its arguments to `Fault` and turns a fault into a failed result, noting every call on the
// way, passing ones included.
template <auto Fault, class... T>
quor_harness::PropertyBodyResult counted_body(T... values) {
    using C = Calls<Fault, T...>;
    ++C::count;
    // Must run before the next statement, which moves the values away.
    const bool fails = Fault(values...).has_value();
    C::last.emplace(std::move(values)...);
    if (fails) {
        return quor_runtime::fail_with("the property failed");
    }
    return {};
}

// Reads the number of cases off the front of a report: a text that starts "property failed after
// 37" gives 37. Another opening, or no number after it, leaves 0, which `run_once` takes as no
// failure found.
std::size_t cases_of(std::string_view report) {
    constexpr std::string_view start = "property failed after ";
    std::size_t cases = 0;
    if (report.starts_with(start)) {
        // `from_chars` accepts no leading text, so the opening has to go first; it then stops at
        // the first character that is not a digit.
        report.remove_prefix(start.size());
        (void)std::from_chars(report.data(), report.data() + report.size(), cases);
    }
    return cases;
}

// Checks one property from one seed and builds the outcome from two sources: the engine's report
// gives the case count, and the statics of `Calls` give the evaluations and the smallest case.
template <auto Fault, class Smallest, gen::Generator... G>
Outcome run_once(std::uint64_t seed, std::size_t cases, const Smallest& smallest,
                 const G&... generators) {
    using C = Calls<Fault, gen::value_of<G>...>;
    // Without this reset, seed 2 would also count the calls made for seed 1.
    C::count = 0;
    C::last.reset();
    quor_harness::PropertySettings settings;
    settings.seed = seed;
    settings.program = "bench";
    const quor_harness::PropertyOptions options{.cases = cases};
    // Declared outside the block so that the result outlives the context and the capture, which
    // last for the check only.
    quor_harness::TestOutcome checked;
    {
        const quor_harness::TestRunContext context("bench::shape", settings);
        const quor_runtime::ScopedCapture quiet(std::make_shared<quor_runtime::CaptureBuffer>());
        // The body is instantiated with the same fault and value types as `C`; otherwise it would
        // write to other statics than those read below.
        checked = quor_harness::property::check(
            "bench::shape", options, &counted_body<Fault, gen::value_of<G>...>, generators...);
    }
    // The property's report, when it failed.
    const std::optional<std::string> failure =
        checked ? std::nullopt : std::optional(checked.error().text);
    Outcome outcome;
    outcome.cases = failure ? cases_of(*failure) : 0;
    outcome.found = outcome.cases != 0;
    outcome.report = failure.value_or("");
    // With no recorded call there is no case to examine, and `count - 1` below would wrap around
    // from 0.
    if (!outcome.found || !C::last) {
        return outcome;
    }
    // The last call only repeats the smallest case for the report, so 141 calls make 140
    // evaluations.
    outcome.evaluations = C::count - 1;
    // Calls `Fault` directly, not `counted_body`, so the count and the stored case stay as they
    // are. The report must also not say that the case passed on its own second run.
    outcome.minimal_fails =
        std::apply([](const auto&... values) { return Fault(values...).has_value(); }, *C::last)
        && failure->find("passed when run again") == std::string::npos;
    // The tuple is unpacked, so the predicate needs one parameter for each generator.
    outcome.smallest = std::apply(smallest, *C::last);
    return outcome;
}

struct Row {
    std::string property;
    // Hides the differing generator and predicate types, so that all properties fit in one vector.
    std::function<Outcome(std::uint64_t)> run;
    std::size_t most_evaluations = 0;  // 0: no goal for the evaluations
};

// Hypothesis's published mean evaluations, twice: the goal.
constexpr std::size_t twice(std::size_t evaluations) {
    return 2 * evaluations;
}

// Binds everything but the seed. `Fault` is named by the caller and the other types are deduced.
template <auto Fault, class Smallest, gen::Generator... G>
std::function<Outcome(std::uint64_t)> shape(std::size_t cases, Smallest smallest, G... generators) {
    // Captures by copy, because the parameters are gone by the time `main` calls the function.
    return
        [=](std::uint64_t seed) { return run_once<Fault>(seed, cases, smallest, generators...); };
}

// Compares the rendered text, not the tree.
bool is_expression_smallest(const shapes::Expression& expression) {
    return debug_rendering(expression) == "0 / (0 + 0)";
}

std::vector<Row> rows() {
    using shapes::Shorts;
    // Accepts the five lists in any order: three empty, one holding -32768 and one holding -1.
    // Their sum, -32769, is one below the 16-bit range. A list of two or more elements adds to
    // neither tally, so the case is then refused.
    const auto two_short_lists = [](const Shorts& a, const Shorts& b, const Shorts& c,
                                    const Shorts& d, const Shorts& e) {
        std::vector<std::int16_t> singles;
        std::size_t empty = 0;
        for (const Shorts* list : {&a, &b, &c, &d, &e}) {
            empty += list->empty() ? 1 : 0;
            if (list->size() == 1) {
                singles.push_back(list->front());
            }
        }
        // Puts -1 and -32768 in a fixed order, whichever list came first.
        std::ranges::sort(singles);
        return empty == 3 && singles == std::vector<std::int16_t>{-32768, -1};
    };
    const auto is = [](std::vector<int> expected) {
        return [expected](const std::vector<int>& values) { return values == expected; };
    };
    // Order counts: `pair_is(10, 9)` refuses 9 and 10.
    const auto pair_is = [](int first, int second) {
        return [first, second](int a, int b) { return a == first && b == second; };
    };
    const auto s = shapes::short_lists;
    return {
        {"five lists of 16-bit integers overflow their total",
         shape<&shapes::five_lists_fault>(1000, two_short_lists, s, s, s, s, s), twice(140)},
        {"expression tree (gen::recursive) divides by zero",
         shape<&shapes::expression_fault>(1000, &is_expression_smallest, shapes::expressions),
         twice(340)},
        {"list of lists holds five distinct values",
         shape<&shapes::lists_of_lists_fault>(
             1000,
             [](const shapes::Lists& lists) {
                 return lists == shapes::Lists{{0, 1, -1, 2, -2}};
             },
             shapes::lists_of_lists),
         twice(340)},
        {"list drawn after its length reaches 900",
         shape<&shapes::length_first_fault>(1000, is({900}), shapes::length_first_lists),
         twice(85)},
        {"list holds three distinct values",
         shape<&shapes::three_distinct_fault>(1000, is({0, 1, -1}), shapes::int_lists)},
        {"two integers in 1..1000 differ by 1",
         shape<&shapes::differ_by_one_fault>(1000, pair_is(10, 9), shapes::thousands,
                                             shapes::thousands)},
        {"two 32-bit integers differ by 1 to 4, in 100 cases",
         shape<&shapes::differ_by_little_fault>(100, pair_is(0, 1), shapes::ints, shapes::ints), 0},
        {"expression tree (own generator) divides by zero",
         shape<&shapes::expression_fault>(1000, &is_expression_smallest,
                                          shapes::hand_written_expressions)},
        {"two 32-bit integers one apart",
         shape<&shapes::one_above_fault>(1000, pair_is(10, 9), shapes::ints, shapes::ints)},
        {"indices into their own list point at each other",
         shape<&shapes::pointing_pair_fault>(1000, is({1, 0}), shapes::index_lists)},
        {"list differs from its reverse",
         shape<&shapes::reversed_fault>(1000, is({0, 1}), shapes::int_lists)},
    };
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t seeds = 100;
    if (argc > 1) {
        const std::string_view text = argv[1];
        // Zero is refused because the shares below divide by the number of seeds.
        if (std::from_chars(text.data(), text.data() + text.size(), seeds).ec != std::errc()
            || seeds == 0) {
            std::fputs("usage: bench-shrink-shapes [seeds [text]]\n", stderr);
            // Differs from the 1 that reports a missed goal.
            return 2;
        }
    }
    // Empty means no filter, and also switches off the reports for each seed.
    const std::string_view only = argc > 2 ? argv[2] : "";
    bool all_met = true;
    fmt::print("{:<52} {:>6} {:>9} {:>6} {:>11} {:>6} {:>6}\n", "property", "found", "smallest",
               "cases", "evaluations", "most", "goal");
    for (const Row& row : rows()) {
        if (!only.empty() && row.property.find(only) == std::string::npos) {
            continue;
        }
        std::size_t found = 0;
        std::size_t smallest = 0;
        std::size_t minimal_passes = 0;
        std::size_t cases = 0;
        std::size_t evaluations = 0;
        std::size_t most = 0;
        for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
            const Outcome outcome = row.run(seed);
            if (!only.empty()) {
                fmt::print("seed {}: {} evaluations{}\n{}\n", seed, outcome.evaluations,
                           outcome.smallest ? ", smallest" : "", outcome.report);
            }
            found += outcome.found ? 1 : 0;
            smallest += outcome.smallest ? 1 : 0;
            // Counts failures whose reported case did not fail again; a single one misses the
            // goal.
            minimal_passes += outcome.found && !outcome.minimal_fails ? 1 : 0;
            cases += outcome.cases;
            evaluations += outcome.evaluations;
            // Printed only; the goal is set against the mean.
            most = std::max(most, outcome.evaluations);
        }
        // Taken over all seeds, not just those that found a failure: 95 found and 92 shrunk fully
        // out of 100 gives 0.92.
        const double share = static_cast<double>(smallest) / static_cast<double>(seeds);
        const double mean_evaluations =
            found == 0 ? 0.0 : static_cast<double>(evaluations) / static_cast<double>(found);
        // With 100 seeds, 90 smallest cases are enough and 89 are not. Under a limit of 280
        // evaluations, a mean of exactly 280 still passes.
        const bool met = share >= 0.9
                         && static_cast<double>(found) >= 0.9 * static_cast<double>(seeds)
                         && minimal_passes == 0
                         && (row.most_evaluations == 0
                             || mean_evaluations <= static_cast<double>(row.most_evaluations));
        // One miss settles the exit status, but the loop goes on so that the remaining rows are
        // still printed.
        all_met = all_met && met;
        fmt::print(
            "{:<52} {:>5.0f}% {:>8.0f}% {:>6.1f} {:>11.1f} {:>6} {:>6}{}{}\n", row.property,
            100.0 * static_cast<double>(found) / static_cast<double>(seeds), 100.0 * share,
            found == 0 ? 0.0 : static_cast<double>(cases) / static_cast<double>(found),
            mean_evaluations, most,
            row.most_evaluations == 0 ? std::string("-") : fmt::format("{}", row.most_evaluations),
            minimal_passes == 0 ? "" : fmt::format("  {} smallest cases passed", minimal_passes),
            met ? "" : "  (goal missed)");
    }
    return all_met ? 0 : 1;
}
