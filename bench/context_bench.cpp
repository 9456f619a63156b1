// What a context scope costs a loop in which no check fails: the loop of a randomized test, each
// case a few operations and a check, with a QUOR_CONTEXT scope naming the case and its value,
// against the same loop without the scope. A scope that nothing reads formats nothing; the loop
// that formats the same line for every case, as a scope that formatted when opened would, shows
// what that saves. The ratios are those of the median repetitions, all of them interleaved.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "quor/runtime/assert.hpp"
#include "quor/runtime/context.hpp"
#include "ratio_reporter.hpp"

namespace {

constexpr int cases = 10'000;
constexpr int repetitions = 9;

// A case's value, drawn as a test draws it: a step of a 64-bit linear congruential generator.
std::uint64_t next_value(std::uint64_t& state) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 33;
}

void plain(benchmark::State& state) {
    for (auto _ : state) {
        std::uint64_t random = 1;
        for (int index = 0; index < cases; ++index) {
            const std::uint64_t value = next_value(random);
            QUOR_ASSERT_LT(value, std::uint64_t{1} << 31);
        }
        benchmark::DoNotOptimize(random);
    }
}

void with_context(benchmark::State& state) {
    for (auto _ : state) {
        std::uint64_t random = 1;
        for (int index = 0; index < cases; ++index) {
            const std::uint64_t value = next_value(random);
            QUOR_CONTEXT("case {} of {}: value {}", index, cases, value);
            QUOR_ASSERT_LT(value, std::uint64_t{1} << 31);
        }
        benchmark::DoNotOptimize(random);
    }
}

void formatted_every_case(benchmark::State& state) {
    for (auto _ : state) {
        std::uint64_t random = 1;
        for (int index = 0; index < cases; ++index) {
            const std::uint64_t value = next_value(random);
            std::string line = fmt::format("case {} of {}: value {}", index, cases, value);
            benchmark::DoNotOptimize(line);
            QUOR_ASSERT_LT(value, std::uint64_t{1} << 31);
        }
        benchmark::DoNotOptimize(random);
    }
}

BENCHMARK(plain)->Unit(benchmark::kMicrosecond)->Repetitions(repetitions);
BENCHMARK(with_context)->Unit(benchmark::kMicrosecond)->Repetitions(repetitions);
BENCHMARK(formatted_every_case)->Unit(benchmark::kMicrosecond)->Repetitions(repetitions);

std::optional<double> median_time(const quor_bench::RunTimes& times, std::string_view name) {
    const std::vector<double> measured = times.repetitions(name, quor_bench::Clock::Cpu);
    if (measured.empty()) {
        return std::nullopt;
    }
    return quor_bench::median(measured);
}

void print_ratios(const quor_bench::RunTimes& times, std::ostream& out) {
    const auto reference = median_time(times, "plain");
    if (!reference) {
        return;
    }
    out << "\na loop of 10,000 cases in which no check fails, against the same loop without a "
           "scope (cpu, medians of the same run):\n";
    for (const auto& [label, name] :
         {std::pair{"a context scope per case", "with_context"},
          std::pair{"the same line formatted eagerly", "formatted_every_case"}}) {
        if (const auto measured = median_time(times, name)) {
            out << fmt::format("  {:<31}: {:6.2f} ns vs {:6.2f} ns per case = {:.2f}x\n", label,
                               *measured / cases * 1e9, *reference / cases * 1e9,
                               *measured / *reference);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    quor_bench::RatioReporter reporter(print_ratios, quor_bench::RatioReporter::OO_None);
    return quor_bench::run_interleaved_benchmarks(argc, argv, reporter);
}
