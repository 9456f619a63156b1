// What the harness costs per test (a fresh named thread, output capture, the report line),
// measured against calling the same entry functions directly in the same run.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "quor-harness/src/run_harness.hpp"
#include "quor-harness/tests/generated_registry.hpp"

namespace {

constexpr int test_count = 200;

quor_harness::TestOutcome trivial() { return {}; }

const quor_harness_testing::GeneratedRegistry& registry() {
    static const quor_harness_testing::GeneratedRegistry generated([] {
        std::vector<quor_harness_testing::GeneratedTest> tests;
        for (int i = 0; i < test_count; ++i) {
            tests.push_back({fmt::format("bench::t{:03}", i), &trivial});
        }
        return tests;
    }());
    return generated;
}

void direct_calls(benchmark::State& state) {
    for (auto _ : state) {
        for (const quor_harness::TestEntry* entry : registry().registry()) {
            benchmark::DoNotOptimize(entry->function());
        }
    }
    state.SetItemsProcessed(state.iterations() * test_count);
}

void harness_run(benchmark::State& state) {
    const std::vector<std::string> command_line{"bench", "--test-threads",
                                                std::to_string(state.range(0))};
    const auto environment = quor_harness::Environment::of({});
    for (auto _ : state) {
        quor_harness::StringSink out;
        quor_harness::StringSink err;
        benchmark::DoNotOptimize(quor_harness::run_harness(registry().registry(), command_line,
                                                           environment, out, err));
    }
    state.SetItemsProcessed(state.iterations() * test_count);
}

BENCHMARK(direct_calls);
BENCHMARK(harness_run)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
