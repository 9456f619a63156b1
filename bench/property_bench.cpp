// Property tests against hand loops: each iteration runs 10,000 cases of a property whose body
// does nothing with its inputs, and the same number of cases of a loop that draws the same
// values from a quor_runtime::CaseGenerator and calls the same body. After the run, prints the
// CPU time per case of both and the ratio property / hand loop (1.0: no cost of its own).
// Then the time to shrink a failing vector of 1,000 elements to its minimum.

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "property/shrinker.hpp"
#include "quor/harness/property.hpp"
#include "quor/runtime/case_generator.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace gen = quor_harness::gen;

constexpr std::size_t cases = 10'000;

// The bodies: nothing done with the inputs but keeping the optimiser from dropping them.
quor_harness::PropertyBodyResult pair_body(int low, int high) {
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
    return {};
}

quor_harness::PropertyBodyResult vector_body(std::vector<int> values) {
    benchmark::DoNotOptimize(values.data());
    return {};
}

const auto bounds = gen::integers(-1000, 1000);
const auto short_vectors = gen::vectors(gen::integers(0, 1000), 0, 16);

constexpr quor_harness::PropertyOptions options{.cases = cases};

void property_pairs(benchmark::State& state) {
    for (auto _ : state) {
        auto outcome =
            quor_harness::property::check("bench::pairs", options, &pair_body, bounds, bounds);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases));
}

void hand_loop_pairs(benchmark::State& state) {
    quor_harness::PropertyBodyResult (*body)(int, int) = &pair_body;
    benchmark::DoNotOptimize(body);
    for (auto _ : state) {
        quor_runtime::CaseGenerator random(0x5eed);
        for (std::size_t i = 0; i < cases; ++i) {
            const int low = static_cast<int>(random.u32_inclusive(0, 2000)) - 1000;
            const int high = static_cast<int>(random.u32_inclusive(0, 2000)) - 1000;
            auto result = body(low, high);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases));
}

void property_vectors(benchmark::State& state) {
    for (auto _ : state) {
        auto outcome =
            quor_harness::property::check("bench::vectors", options, &vector_body, short_vectors);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases));
}

void hand_loop_vectors(benchmark::State& state) {
    quor_harness::PropertyBodyResult (*body)(std::vector<int>) = &vector_body;
    benchmark::DoNotOptimize(body);
    for (auto _ : state) {
        quor_runtime::CaseGenerator random(0x5eed);
        for (std::size_t i = 0; i < cases; ++i) {
            std::vector<int> values(random.size_inclusive(0, 16));
            for (int& value : values) {
                value = static_cast<int>(random.u32_inclusive(0, 1000));
            }
            auto result = body(std::move(values));
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases));
}

// A failing vector of 1,000 elements from 0 to 100, as its choices: each element after a flag
// that asks for it, then the flag that ends the vector. It fails while its sum is 1,000 or more,
// so its minimum is ten elements of 100.
const auto elements = gen::vectors(gen::integers(0, 100), 0, 1000);

std::vector<std::uint64_t> thousand_elements() {
    quor_runtime::CaseGenerator random(11);
    std::vector<std::uint64_t> choices;
    for (int i = 0; i < 1000; ++i) {
        choices.push_back(1);
        choices.push_back(random.size_inclusive(0, 100));
    }
    choices.push_back(0);
    return choices;
}

void shrink_thousand_elements(benchmark::State& state) {
    const auto start = thousand_elements();
    std::vector<int> drawn;
    const quor_harness::CaseReplay sum_reaches_a_thousand{
        .draw =
            [&](std::span<const std::uint64_t> choices, gen::ChoiceTrace& trace) {
                trace.clear();
                gen::Source source(choices, trace);
                drawn = elements.draw(source);
                return true;
            },
        .fails =
            [&] {
                int sum = 0;
                for (const int value : drawn) {
                    sum += value;
                }
                return sum >= 1000;
            }};
    for (auto _ : state) {
        const auto shrunk = quor_harness::shrink(
            start, sum_reaches_a_thousand, {.steps = 1'000'000, .time = std::chrono::minutes(1)});
        gen::ChoiceTrace trace;
        gen::Source source(shrunk->choices, trace);
        if (elements.draw(source) != std::vector<int>(10, 100)) {
            state.SkipWithError("not shrunk to its minimum");
        }
        state.counters["steps"] = static_cast<double>(shrunk->steps);
        state.counters["runs"] = static_cast<double>(shrunk->runs);
    }
}

void print_ratios(const quor_bench::RunTimes& times, std::ostream& out) {
    for (const std::string kind : {"pairs", "vectors"}) {
        const auto property = times.mean("property/" + kind, quor_bench::Clock::Cpu);
        const auto hand_loop = times.mean("hand_loop/" + kind, quor_bench::Clock::Cpu);
        if (property && hand_loop) {
            out << fmt::format(
                "{:<8} property {:.1f} ns/case, hand loop {:.1f} ns/case, ratio {:.2f}\n", kind,
                *property * 1e9 / cases, *hand_loop * 1e9 / cases, *property / *hand_loop);
        }
    }
    if (const auto shrink = times.mean("shrink/1000_elements", quor_bench::Clock::Real)) {
        out << fmt::format("shrinking 1,000 elements to their minimum: {:.1f} ms\n", *shrink * 1e3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("hand_loop/pairs", &hand_loop_pairs)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("property/pairs", &property_pairs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hand_loop/vectors", &hand_loop_vectors)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("property/vectors", &property_vectors)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("shrink/1000_elements", &shrink_thousand_elements)
        ->Unit(benchmark::kMillisecond);
    quor_bench::RatioReporter reporter(print_ratios, quor_bench::RatioReporter::OO_None);
    return quor_bench::run_interleaved_benchmarks(argc, argv, reporter);
}
