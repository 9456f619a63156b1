// host_sgemm against a direct cblas_sgemm call with the same arguments, over a small product
// (16 × 24 × 16, the largest case of the reference test) and a large one (512 × 512 × 512).
// Repetitions of the two run interleaved; after the run, prints for each size the overhead
// ratio host_sgemm time / cblas_sgemm time (1.0: no overhead), of the median repetitions and of
// the fastest ones.

#include <cblas.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "quor/tests/diagnostic/host_sgemm.hpp"
#include "ratio_reporter.hpp"

namespace {

struct Size {
    const char* label;
    std::uint32_t rows, columns, inner;
    double target_ratio;
};

constexpr Size sizes[] = {
    {"16x24x16", 16, 16, 24, 1.10},
    {"512x512x512", 512, 512, 512, 1.02},
};

struct Operands {
    std::vector<float> left, right, output;
};

Operands operands_of(const Size& size) {
    Operands operands{std::vector<float>(std::size_t{size.rows} * size.inner),
                      std::vector<float>(std::size_t{size.inner} * size.columns),
                      std::vector<float>(std::size_t{size.rows} * size.columns)};
    // Small values of both signs; their exact choice does not matter to the timing.
    for (std::size_t i = 0; i < operands.left.size(); ++i) {
        operands.left[i] = static_cast<float>(static_cast<int>(i % 17) - 8) / 8.0f;
    }
    for (std::size_t i = 0; i < operands.right.size(); ++i) {
        operands.right[i] = static_cast<float>(static_cast<int>(i % 13) - 6) / 6.0f;
    }
    return operands;
}

void through_host_sgemm(benchmark::State& state, const Size& size, Operands& operands) {
    for (auto _ : state) {
        const auto result = quor_trivial_test::diagnostic::host_sgemm(
            operands.left, operands.right, operands.output, size.rows, size.columns, size.inner,
            size.inner, size.columns, false, false);
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(operands.output.data());
        benchmark::ClobberMemory();
    }
}

void direct_cblas_sgemm(benchmark::State& state, const Size& size, Operands& operands) {
    const auto m = static_cast<blasint>(size.rows);
    const auto n = static_cast<blasint>(size.columns);
    const auto k = static_cast<blasint>(size.inner);
    for (auto _ : state) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, operands.left.data(),
                    k, operands.right.data(), n, 0.0f, operands.output.data(), n);
        benchmark::DoNotOptimize(operands.output.data());
        benchmark::ClobberMemory();
    }
}

// The overhead ratio of each size, of the median repetitions and of the fastest ones.
void print_ratios(const quor_bench::RunTimes& times, std::ostream& out) {
    for (const Size& size : sizes) {
        const auto host =
            times.repetitions(fmt::format("host_sgemm/{}", size.label), quor_bench::Clock::Real);
        const auto direct =
            times.repetitions(fmt::format("cblas_sgemm/{}", size.label), quor_bench::Clock::Real);
        if (host.empty() || direct.empty()) {
            continue;
        }
        const double median_ratio = quor_bench::median(host) / quor_bench::median(direct);
        // On a busy machine the fastest repetitions are the least disturbed ones.
        const double fastest_ratio = host.front() / direct.front();
        out << fmt::format(
            "host_sgemm / cblas_sgemm, {}: median {:.4f}, fastest {:.4f} (target at most "
            "{:.2f})\n",
            size.label, median_ratio, fastest_ratio, size.target_ratio);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides of a size work on the same buffers, so that alignment cannot favour either.
    std::vector<Operands> operands;
    for (const Size& size : sizes) {
        operands.push_back(operands_of(size));
    }
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const Size& size = sizes[i];
        Operands& shared = operands[i];
        benchmark::RegisterBenchmark(
            fmt::format("cblas_sgemm/{}", size.label).c_str(),
            [&size, &shared](benchmark::State& state) { direct_cblas_sgemm(state, size, shared); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->Repetitions(15);
        benchmark::RegisterBenchmark(
            fmt::format("host_sgemm/{}", size.label).c_str(),
            [&size, &shared](benchmark::State& state) { through_host_sgemm(state, size, shared); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->Repetitions(15);
    }

    quor_bench::RatioReporter reporter(print_ratios, isatty(STDOUT_FILENO) != 0
                                                         ? quor_bench::RatioReporter::OO_Defaults
                                                         : quor_bench::RatioReporter::OO_Tabular);
    return quor_bench::run_interleaved_benchmarks(argc, argv, reporter);
}
