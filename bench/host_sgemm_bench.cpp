#include <benchmark/benchmark.h>

// Placeholder until the benchmark is written.
BENCHMARK_MAIN();
