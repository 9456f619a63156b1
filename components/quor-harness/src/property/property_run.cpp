#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "property/case_run.hpp"
#include "property/choice_bytes.hpp"
#include "property/fuzz_run.hpp"
#include "property/input_files.hpp"
#include "property/shrinker.hpp"
#include "quor/harness/environment.hpp"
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

// Where a failing case came from: a drawn case, counted from 1 (discarded cases included), the
// input of a file, or an input that fuzzing found.
struct FromDraw {
    std::size_t number;
};
struct FromInput {
    std::string path;
};
struct FromFuzzing {
    std::uint64_t inputs;
};
using Origin = std::variant<FromDraw, FromInput, FromFuzzing>;

struct Found {
    Origin origin;
    std::vector<std::uint64_t> choices;
    CaseFailure failure;
};

// The seeds of a fuzzed property's corpus: as many cases as it draws, up to this many.
constexpr std::size_t most_seeds = 1000;

// What the engine saw, for a report whose case did not fail again.
CaseFailure failure_of(FuzzFinding finding, std::chrono::milliseconds input_time_limit) {
    switch (finding) {
        case FuzzFinding::Failure: return {FailureKind::Error, "the case failed while fuzzing"};
        case FuzzFinding::Crash: return {FailureKind::Crash, "the case crashed while fuzzing"};
        case FuzzFinding::Hang:
            return {FailureKind::TimedOut,
                    fmt::format("the case ran past {} ms while fuzzing", input_time_limit.count())};
        case FuzzFinding::OutOfMemory:
            return {FailureKind::Crash, "the case ran out of memory while fuzzing"};
    }
    return {FailureKind::Harness, "the case failed while fuzzing"};
}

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
        if (settings_.fuzz_time) {
            return fuzz_check(*settings_.fuzz_time);
        }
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
        if (!options_.isolate_cases && !settings_.isolate_cases && !found_ending_a_process_) {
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
        if (settings_.input) {
            const auto& bytes = settings_.input->bytes;
            ChoicesFromBytes reader(
                std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
            trace_.clear();
            gen::Source source(reader, trace_);
            if (drawn(source)) {
                std::vector<std::uint64_t> choices = trace_.values;
                failure = run_case();
                if (failure) {
                    return Found{FromInput{settings_.input->path}, std::move(choices),
                                 std::move(*failure)};
                }
            }
        }
        if (const auto first = settings_.first_case) {
            quor_runtime::CaseGenerator random(seed_);
            gen::FreshDraws draws(random);
            skip(draws, *first - 1);
            if (run_fresh(draws, failure) == CaseEnd::Failed) {
                return Found{FromDraw{*first}, choices_of_case(*first), std::move(*failure)};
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
                    return Found{FromDraw{number}, choices_of_case(number), std::move(*failure)};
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
            return fail(
                {found.failure.kind,
                 fmt::format("{}, but its case passed when run again: the property "
                             "depends on more than its inputs\n{}\n{}",
                             head(found.origin, std::nullopt), found.failure.message,
                             replay_line(found.origin, found.choices, found.failure.kind))});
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
                 fmt::format("{}, but its minimal case passed when run again: the "
                             "property depends on more than its inputs\n{}\n{}",
                             head(found.origin, shrunk->steps), found.failure.message,
                             replay_line(found.origin, found.choices, found.failure.kind))});
        }
        std::string text = head(found.origin, shrunk->steps) + "\n";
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
        text += replay_line(found.origin, shrunk->choices, failure->kind);
        return fail({failure->kind, std::move(text)});
    }

    // The report's first line, but for what follows it on that line.
    std::string head(const Origin& origin, std::optional<std::size_t> shrink_steps) const {
        const std::string steps =
            shrink_steps ? fmt::format(" and {}", plural(*shrink_steps, "shrink step")) : "";
        return std::visit(
            [&](const auto& from) -> std::string {
                using F = std::decay_t<decltype(from)>;
                if constexpr (std::is_same_v<F, FromDraw>) {
                    return fmt::format("property failed after {}{} (seed {})",
                                       plural(from.number, "case"), steps, seed_);
                } else if constexpr (std::is_same_v<F, FromInput>) {
                    return fmt::format("property failed on the input in {}{}", from.path,
                                       shrink_steps ? fmt::format(
                                           ", after {}", plural(*shrink_steps, "shrink step"))
                                                    : "");
                } else {
                    static_assert(std::is_same_v<F, FromFuzzing>);
                    return fmt::format("property failed on an input found by fuzzing, after {}{}",
                                       plural(from.inputs, "input"), steps);
                }
            },
            origin);
    }

    std::string program() const {
        if (!settings_.program.empty()) {
            return settings_.program;
        }
        const auto arguments = quor_runtime::arguments();
        return arguments.empty() ? "tests" : arguments.front();
    }

    // The line that runs the case again: a drawn case by its seed and number; an input by its
    // file, written for an input found by fuzzing (`choices`), its case in a process of its own
    // where it ended one (a failure of `kind`).
    std::string replay_line(const Origin& origin, std::span<const std::uint64_t> choices,
                            FailureKind kind) {
        if (const auto* from = std::get_if<FromDraw>(&origin)) {
            return replay_line(from->number);
        }
        std::string path;
        if (const auto* from = std::get_if<FromInput>(&origin)) {
            path = from->path;
        } else {
            const std::string bytes = bytes_of(choices);
            path = fmt::format("{}{}-failing-{:016x}",
                               settings_.corpus ? *settings_.corpus + "/" : std::string(),
                               file_name_of(name_), seed_of_name(bytes));
            if (auto written = write_whole_file(path, bytes); !written) {
                return fmt::format("the input cannot be saved to {}: {}", path,
                                   std::strerror(written.error()));
            }
        }
        // A case that ends its process is run again in a process of its own.
        const bool ends_its_process = kind == FailureKind::Crash || kind == FailureKind::Exit
                                      || kind == FailureKind::TimedOut;
        const std::string isolate = ends_its_process && !options_.isolate_cases
                                        ? fmt::format("{}=1 ", variable_name(VariableId::Isolate))
                                        : std::string();
        return fmt::format("replay: {}{}={} {} --exact {}", isolate,
                           variable_name(VariableId::PropertyInput), path, program(), name_);
    }

    std::string replay_line(std::size_t number) const {
        const std::string program = this->program();
        // The run's count of cases too, where the property's own would not reach the case.
        const std::string cases = number > last_reachable_case(options_.cases)
                                      ? fmt::format("QUOR_PROPERTY_CASES={} ", case_count_)
                                      : std::string();
        return fmt::format("replay: QUOR_PROPERTY_SEED={} {}QUOR_PROPERTY_CASE={} {} --exact {}",
                           seed_, cases, number, program, name_);
    }

    // The bytes that read back as the case of `choices`.
    std::string bytes_of(std::span<const std::uint64_t> choices) {
        ChoicesToBytes writer(choices);
        gen::ChoiceTrace trace;
        gen::Source source(writer, trace);
        (void)drawn(source);
        return writer.bytes();
    }

    // The case's inputs drawn from the bytes of a fuzzer's input, and the case run, on the
    // engine's process: it is the case's own.
    FuzzInputEnd run_input(std::span<const unsigned char> bytes) {
        ChoicesFromBytes reader(bytes);
        trace_.clear();
        gen::Source source(reader, trace_);
        if (!drawn(source)) {
            return FuzzInputEnd::Discarded;
        }
        return case_failure(cases_) ? FuzzInputEnd::Failed : FuzzInputEnd::Passed;
    }

    // The corpus's first inputs: the cases the property draws.
    std::vector<std::string> seeds() {
        std::vector<std::string> seeds;
        quor_runtime::CaseGenerator random(seed_);
        gen::FreshDraws draws(random);
        gen::ChoiceTrace trace;
        for (std::size_t number = 0; number < std::min(case_count_, most_seeds); ++number) {
            trace.clear();
            gen::Source source(draws, trace);
            if (drawn(source)) {
                seeds.push_back(bytes_of(trace.values));
            }
        }
        return seeds;
    }

    TestOutcome fuzz_check(std::chrono::seconds cpu_time) {
        const FuzzOutcome outcome = [&] {
            const Silence silence;
            return fuzz({.property = name_,
                         .cpu_time = cpu_time,
                         .corpus = settings_.corpus,
                         .input_time_limit = options_.case_time_limit,
                         .seeds = seeds(),
                         .seed = seed_},
                        [this](std::span<const unsigned char> bytes) { return run_input(bytes); });
        }();
        return std::visit(
            [&](const auto& o) -> TestOutcome {
                using O = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<O, FuzzPassed>) {
                    return {};
                } else if constexpr (std::is_same_v<O, FuzzSkipped>) {
                    throw quor_runtime::TestSkip(o.reason);
                } else if constexpr (std::is_same_v<O, FuzzError>) {
                    return fail({FailureKind::Harness,
                                 fmt::format("the property could not be fuzzed: {}", o.message)});
                } else {
                    static_assert(std::is_same_v<O, FuzzFound>);
                    // A case that crashed or hung the engine's process is run again in
                    // processes of its own.
                    found_ending_a_process_ = o.finding != FuzzFinding::Failure;
                    ChoicesFromBytes reader(std::span(
                        reinterpret_cast<const unsigned char*>(o.bytes.data()), o.bytes.size()));
                    trace_.clear();
                    gen::Source source(reader, trace_);
                    (void)drawn(source);
                    return report(Found{FromFuzzing{o.inputs}, trace_.values,
                                        failure_of(o.finding, options_.case_time_limit)});
                }
            },
            outcome);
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
    bool found_ending_a_process_ = false;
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
