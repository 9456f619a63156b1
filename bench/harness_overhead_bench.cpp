// What the harness costs per test, against its floor: it must start a fresh, named thread per
// test, so the reference is a bare loop that starts and joins one thread per test function,
// keeping as many threads in flight as the harness runs tests at once. Both run over the same
// 10,000 trivial tests in the same benchmark run; CPU time is the whole process's. A second
// group measures tests that spin about a millisecond each, run by the harness on two threads,
// against a plain serial loop calling the same functions, with the bare loop of two threads in
// flight beside them as the floor the machine allows.
//
// Every benchmark is repeated, the repetitions of all of them interleaved in a random order, and
// the ratios are those of the median repetitions: a slow phase of a shared machine then falls on
// both sides of a ratio, or on neither.

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "quor/harness/run_harness.hpp"
#include "quor/harness/testing/numbered_registry.hpp"
#include "ratio_reporter.hpp"

namespace {

constexpr int trivial_count = 10'000;
constexpr int busy_count = 1'000;

quor_harness::TestOutcome trivial() {
    return {};
}

quor_harness::TestOutcome busy() {
    // About a millisecond of CPU, with nothing for the compiler to drop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    std::uint64_t state = 1;
    while (std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 1000; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
        }
        benchmark::DoNotOptimize(state);
    }
    return {};
}

const quor_harness_testing::GeneratedRegistry& trivial_tests() {
    static const auto tests = quor_harness_testing::numbered_registry(trivial_count, &trivial);
    return tests;
}

const quor_harness_testing::GeneratedRegistry& busy_tests() {
    static const auto tests = quor_harness_testing::numbered_registry(busy_count, &busy);
    return tests;
}

void* call_entry(void* entry) {
    (void)static_cast<const quor_harness::TestEntry*>(entry)->function();
    return nullptr;
}

// The floor: one plain thread per test, `in_flight` of them at once, joined oldest first.
void bare_threads_over(benchmark::State& state, quor_harness::Registry registry) {
    const auto in_flight = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::deque<pthread_t> running;
        for (const quor_harness::TestEntry* entry : registry) {
            if (running.size() == in_flight) {
                pthread_join(running.front(), nullptr);
                running.pop_front();
            }
            pthread_t thread;
            pthread_create(&thread, nullptr, &call_entry,
                           const_cast<quor_harness::TestEntry*>(entry));
            running.push_back(thread);
        }
        for (const pthread_t thread : running) {
            pthread_join(thread, nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(registry.size()));
}

void bare_threads(benchmark::State& state) {
    bare_threads_over(state, trivial_tests().registry());
}

void run_harness_over(benchmark::State& state, quor_harness::Registry registry) {
    const std::vector<std::string> command_line{"bench", "--test-threads",
                                                std::to_string(state.range(0))};
    const auto environment = quor_harness::Environment::of({});
    for (auto _ : state) {
        quor_harness::StringSink out;
        quor_harness::StringSink err;
        benchmark::DoNotOptimize(
            quor_harness::run_harness(registry, command_line, environment, out, err));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(registry.size()));
}

void harness_trivial(benchmark::State& state) {
    run_harness_over(state, trivial_tests().registry());
}

void serial_busy(benchmark::State& state) {
    for (auto _ : state) {
        for (const quor_harness::TestEntry* entry : busy_tests().registry()) {
            benchmark::DoNotOptimize(entry->function());
        }
    }
    state.SetItemsProcessed(state.iterations() * busy_count);
}

void harness_busy(benchmark::State& state) {
    run_harness_over(state, busy_tests().registry());
}

void bare_threads_busy(benchmark::State& state) {
    bare_threads_over(state, busy_tests().registry());
}

constexpr int trivial_repetitions = 9;
constexpr int busy_repetitions = 7;

BENCHMARK(bare_threads)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(trivial_repetitions);
BENCHMARK(harness_trivial)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(trivial_repetitions);
BENCHMARK(serial_busy)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(busy_repetitions);
BENCHMARK(harness_busy)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(busy_repetitions);
BENCHMARK(bare_threads_busy)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(busy_repetitions);

// The median repetition's seconds; nothing when the benchmark did not run.
std::optional<double> median_time(const quor_bench::RunTimes& times, std::string_view name,
                                  quor_bench::Clock clock) {
    const std::vector<double> repetitions = times.repetitions(name, clock);
    if (repetitions.empty()) {
        return std::nullopt;
    }
    return quor_bench::median(repetitions);
}

void print_ratios(const quor_bench::RunTimes& times, std::ostream& out) {
    using quor_bench::Clock;
    out << "\nthe harness against a bare thread per test (10,000 trivial tests, medians of the "
           "same run):\n";
    for (const int threads : {1, 2}) {
        const std::string bare = fmt::format("bare_threads/{}", threads);
        const std::string harness = fmt::format("harness_trivial/{}", threads);
        for (const Clock clock : {Clock::Cpu, Clock::Real}) {
            const auto floor = median_time(times, bare, clock);
            const auto measured = median_time(times, harness, clock);
            if (!floor || !measured) {
                continue;
            }
            out << fmt::format(
                "  {} thread{} {}: {:6.2f} us vs {:6.2f} us per test = {:.2f}x\n", threads,
                threads == 1 ? " " : "s", clock == Clock::Cpu ? "cpu " : "wall",
                *measured / trivial_count * 1e6, *floor / trivial_count * 1e6, *measured / *floor);
        }
    }
    const auto serial = median_time(times, "serial_busy", Clock::Real);
    if (!serial) {
        return;
    }
    out << "\n1,000 tests of ~1 ms each on 2 threads against a serial loop (wall, medians of the "
           "same run):\n";
    for (const auto& [label, name] : {std::pair{"the harness ", "harness_busy/2"},
                                      std::pair{"bare threads", "bare_threads_busy/2"}}) {
        if (const auto parallel = median_time(times, name, Clock::Real)) {
            out << fmt::format("  {}: {:6.1f} ms vs {:6.1f} ms = {:.2f}x\n", label, *parallel * 1e3,
                               *serial * 1e3, *parallel / *serial);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    quor_bench::RatioReporter reporter(print_ratios, quor_bench::RatioReporter::OO_None);
    return quor_bench::run_interleaved_benchmarks(argc, argv, reporter);
}
