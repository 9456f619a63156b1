#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "property/case_run.hpp"
#include "property/shrinker.hpp"
#include "quor/harness/property.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/print.hpp"
#include "quor/runtime/process.hpp"
#include "verdict/test_run_context.hpp"

namespace quor_harness {
namespace {

// The default seed of a property: the 64-bit FNV-1a hash of its full name, so that each
// property draws a stream of its own, the same on every run and machine.
std::uint64_t seed_of_name(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char byte : name) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3;
    }
    return hash;
}

// While it lives, what the cases print goes nowhere: only the minimal failing case's output is
// shown.
class Silence {
public:
    Silence() : scope_(std::make_shared<quor_runtime::CaptureBuffer>()) {}

private:
    quor_runtime::ScopedCapture scope_;
};

// A long run of cases makes a new silence after this many, so that it does not keep all that
// they printed.
constexpr std::size_t cases_per_silence = 256;

struct Found {
    std::size_t number;  // counted from 1, discarded cases included
    std::vector<std::uint64_t> choices;
    CaseFailure failure;
};

struct GaveUp {
    std::size_t cases;
    std::size_t discarded;
};

struct AllPassed {};

using Search = std::variant<AllPassed, Found, GaveUp>;

std::string plural(std::size_t count, std::string_view noun) {
    return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

class Property {
public:
    Property(std::string_view name, const PropertyOptions& options,
             const PropertySettings& settings, PropertyCases& cases)
        : name_(name), options_(options), settings_(settings), cases_(cases),
          seed_(settings.seed.value_or(seed_of_name(name))),
          case_count_(settings.cases.value_or(options.cases)) {}

    TestOutcome check() {
        if (settings_.first_case && *settings_.first_case > last_reachable_case(case_count_)) {
            // Found again only by drawing every case before it.
            return fail({FailureKind::Error,
                         fmt::format("QUOR_PROPERTY_CASE is {}, but this property reaches no case "
                                     "beyond case {}: its {} and as many discarded",
                                     *settings_.first_case, last_reachable_case(case_count_),
                                     plural(case_count_, "case"))});
        }
        const Search search = [&] {
            const Silence silence;
            return find_failure();
        }();
        return std::visit(
            [&](const auto& s) -> TestOutcome {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, AllPassed>) {
                    return {};
                } else if constexpr (std::is_same_v<S, GaveUp>) {
                    return fail({FailureKind::Error,
                                 fmt::format("property gave up after {}: a filter rejected every "
                                             "value drawn for {} of them, more than the {} asked "
                                             "for (seed {})",
                                             plural(s.cases, "case"), s.discarded,
                                             plural(case_count_, "case"), seed_)});
                } else {
                    static_assert(std::is_same_v<S, Found>);
                    return report(s);
                }
            },
            search);
    }

private:
    enum class CaseEnd { Passed, Failed, Discarded };

    enum class CaseOutput { Dropped, Kept };

    // Runs the case drawn last: in a process of its own when the property or the run asks for
    // it, where what it prints is kept only when asked.
    std::optional<CaseFailure> run_case(CaseOutput output = CaseOutput::Dropped) {
        if (!options_.isolate_cases && !settings_.isolate_cases) {
            return case_failure(cases_);
        }
        return case_failure_in_process(cases_, {.time_limit = options_.case_time_limit,
                                                .keep_output = output == CaseOutput::Kept});
    }

    // Draws a case's inputs; false when a filter discarded the case.
    bool drawn(gen::Source& source) {
        try {
            cases_.draw(source);
            return true;
        } catch (const gen::Discarded&) {
            return false;
        }
    }

    // Runs the next case of the run: its inputs drawn next from the run's draws, unless a filter
    // discards it. A failing case's choices are written down afterwards (choices_of_case).
    CaseEnd run_fresh(gen::FreshDraws& draws, std::optional<CaseFailure>& failure) {
        gen::Source source(draws);
        if (!drawn(source)) {
            return CaseEnd::Discarded;
        }
        failure = run_case();
        return failure ? CaseEnd::Failed : CaseEnd::Passed;
    }

    // Draws `count` cases without running them.
    void skip(gen::FreshDraws& draws, std::size_t count) {
        for (std::size_t number = 0; number < count; ++number) {
            gen::Source source(draws);
            (void)drawn(source);
        }
    }

    // The cases of a run are drawn one after another from one generator of the seed: case K is
    // found again by drawing the K - 1 before it, without running them. A failing case is drawn
    // once more so, its choices written down this time.
    std::vector<std::uint64_t> choices_of_case(std::size_t number) {
        quor_runtime::CaseGenerator random(seed_);
        gen::FreshDraws draws(random);
        skip(draws, number - 1);
        trace_.clear();
        gen::Source source(draws, trace_);
        (void)drawn(source);
        return trace_.values;
    }

    // The last case that a run of `cases` passing cases can reach: as many discarded ones may
    // come before its last.
    static std::size_t last_reachable_case(std::size_t cases) {
        constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
        return cases > most / 2 ? most : 2 * cases;
    }

    Search find_failure() {
        std::optional<CaseFailure> failure;
        if (const auto first = settings_.first_case) {
            quor_runtime::CaseGenerator random(seed_);
            gen::FreshDraws draws(random);
            skip(draws, *first - 1);
            if (run_fresh(draws, failure) == CaseEnd::Failed) {
                return Found{*first, choices_of_case(*first), std::move(*failure)};
            }
        }
        quor_runtime::CaseGenerator random(seed_);
        gen::FreshDraws draws(random);
        std::optional<Silence> silence;
        std::size_t passed = 0;
        std::size_t discarded = 0;
        for (std::size_t number = 1; passed < case_count_; ++number) {
            if (number % cases_per_silence == 0) {
                silence.emplace();
            }
            switch (run_fresh(draws, failure)) {
                case CaseEnd::Passed: ++passed; break;
                case CaseEnd::Discarded:
                    if (++discarded > case_count_) {
                        return GaveUp{number, discarded};
                    }
                    break;
                case CaseEnd::Failed:
                    return Found{number, choices_of_case(number), std::move(*failure)};
            }
        }
        return AllPassed{};
    }

    bool replay_draws(std::span<const std::uint64_t> choices, gen::ChoiceTrace& trace) {
        trace.clear();
        gen::Source source(choices, trace);
        return drawn(source);
    }

    TestOutcome report(const Found& found) {
        const std::optional<Shrunk> shrunk = [&] {
            const Silence silence;
            const CaseReplay replay{
                .draw = [this](std::span<const std::uint64_t> choices,
                               gen::ChoiceTrace& trace) { return replay_draws(choices, trace); },
                .fails = [this] { return run_case().has_value(); }};
            return shrink(found.choices, replay,
                          {.steps = options_.shrink_steps, .time = options_.shrink_time});
        }();
        if (!shrunk) {
            return fail({found.failure.kind,
                         fmt::format("property failed after {} (seed {}), but its case passed "
                                     "when run again: the property depends on more than its "
                                     "inputs\n{}\n{}",
                                     plural(found.number, "case"), seed_, found.failure.message,
                                     replay_line(found.number))});
        }
        // The minimal case once more, its output shown.
        trace_.clear();
        gen::Source source(shrunk->choices, trace_);
        std::optional<CaseFailure> failure;
        std::vector<std::string> inputs;
        if (drawn(source)) {
            inputs = cases_.rendered();
            failure = run_case(CaseOutput::Kept);
        }
        if (!failure) {
            return fail(
                {found.failure.kind,
                 fmt::format("property failed after {} and {} (seed {}), but its minimal "
                             "case passed when run again: the property depends on more "
                             "than its inputs\n{}\n{}",
                             plural(found.number, "case"), plural(shrunk->steps, "shrink step"),
                             seed_, found.failure.message, replay_line(found.number))});
        }
        std::string text =
            fmt::format("property failed after {} and {} (seed {})\n", plural(found.number, "case"),
                        plural(shrunk->steps, "shrink step"), seed_);
        switch (shrunk->stop) {
            case ShrinkStop::Minimal: break;
            case ShrinkStop::StepLimit:
                text += fmt::format(
                    "shrinking stopped at its limit of {}: the input may not be "
                    "minimal\n",
                    plural(options_.shrink_steps, "step"));
                break;
            case ShrinkStop::TimeLimit:
                text += fmt::format(
                    "shrinking stopped at its time limit of {} ms: the input may "
                    "not be minimal\n",
                    options_.shrink_time.count());
                break;
        }
        for (std::size_t input = 0; input < inputs.size(); ++input) {
            text += fmt::format("input {}: {}\n", input + 1, inputs[input]);
        }
        text += failure->message;
        text += "\n";
        text += replay_line(found.number);
        return fail({failure->kind, std::move(text)});
    }

    std::string replay_line(std::size_t number) const {
        std::string program = settings_.program;
        if (program.empty()) {
            const auto arguments = quor_runtime::arguments();
            program = arguments.empty() ? "tests" : arguments.front();
        }
        // The run's count of cases too, where the property's own would not reach the case.
        const std::string cases = number > last_reachable_case(options_.cases)
                                      ? fmt::format("QUOR_PROPERTY_CASES={} ", case_count_)
                                      : std::string();
        return fmt::format("replay: QUOR_PROPERTY_SEED={} {}QUOR_PROPERTY_CASE={} {} --exact {}",
                           seed_, cases, number, program, name_);
    }

    // The report in the test's output, and the failure for the harness: the kind of the
    // minimal case's failure, and the report.
    static TestOutcome fail(CaseFailure failure) {
        quor_runtime::print_stderr(failure.message + "\n");
        return std::unexpected(TestFailure(failure.kind, std::move(failure.message)));
    }

    std::string_view name_;
    const PropertyOptions& options_;
    const PropertySettings& settings_;
    PropertyCases& cases_;
    std::uint64_t seed_;
    std::size_t case_count_;
    gen::ChoiceTrace trace_;
};

}  // namespace

TestOutcome run_property(std::string_view name, const PropertyOptions& options,
                         PropertyCases& cases) {
    const PropertySettings outside_the_harness;
    const PropertySettings* settings = current_property_settings();
    return Property(name, options, settings != nullptr ? *settings : outside_the_harness, cases)
        .check();
}

}  // namespace quor_harness
