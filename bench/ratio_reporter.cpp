/*
 * Collects benchmark times as they are reported and hands them to a summary function at the end.
 * run_benchmarks drives the library, which calls ReportRuns with batches of results; each run goes
 * through RunTimes::record, which files it in seconds under its name. Finalize then passes the
 * collected times to the summary, which reads them back through repetitions and mean.
 */
#include "ratio_reporter.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace quor_bench {
namespace {

double seconds_per(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond: return 1e-9;
        case benchmark::kMicrosecond: return 1e-6;
        case benchmark::kMillisecond: return 1e-3;
        case benchmark::kSecond: return 1;
    }
    return 1;
}

// A benchmark "pipe" with argument 2 gives "pipe/2"; without arguments there is no trailing slash.
// Lookups must spell the name the same way.
std::string name_of(const benchmark::BenchmarkReporter::Run& run) {
    const auto& name = run.run_name;
    return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
}

}  // namespace

void RunTimes::record(const benchmark::BenchmarkReporter::Run& run) {
    using Run = benchmark::BenchmarkReporter::Run;
    if (run.error_occurred) {
        return;
    }
    // The adjusted times are per iteration but in the run's display unit, so 2.5 in milliseconds
    // becomes 0.0025. Without this, benchmarks shown in different units could not be compared.
    const double unit = seconds_per(run.time_unit);
    const double cpu = run.GetAdjustedCPUTime() * unit;
    const double real = run.GetAdjustedRealTime() * unit;
    switch (run.run_type) {
        case Run::RT_Iteration: {
            Times& times = times_[name_of(run)];
            times.cpu.push_back(cpu);
            times.real.push_back(real);
            return;
        }
        case Run::RT_Aggregate:
            if (run.aggregate_name == "mean") {
                Times& times = times_[name_of(run)];
                times.mean_cpu = cpu;
                times.mean_real = real;
            }
            return;
    }
}

// Sorts a copy, so the stored times keep their reporting order. The result is also empty when only
// the mean aggregate was recorded.
std::vector<double> RunTimes::repetitions(std::string_view name, Clock clock) const {
    const auto found = times_.find(name);
    if (found == times_.end()) {
        return {};
    }
    std::vector<double> times = clock == Clock::Cpu ? found->second.cpu : found->second.real;
    std::ranges::sort(times);
    return times;
}

std::optional<double> RunTimes::mean(std::string_view name, Clock clock) const {
    const auto found = times_.find(name);
    if (found == times_.end()) {
        return std::nullopt;
    }
    const Times& times = found->second;
    if (const auto& reported = clock == Clock::Cpu ? times.mean_cpu : times.mean_real) {
        return reported;
    }
    const std::vector<double>& runs = clock == Clock::Cpu ? times.cpu : times.real;
    if (runs.empty()) {
        return std::nullopt;
    }
    return std::accumulate(runs.begin(), runs.end(), 0.0) / static_cast<double>(runs.size());
}

double median(std::span<const double> sorted) {
    // Nine times give index 4, four give index 2.
    return sorted[sorted.size() / 2];
}

RatioReporter::RatioReporter(Summary summary, OutputOptions options)
    : ConsoleReporter(options), summary_(std::move(summary)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& reports) {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        times_.record(run);
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    summary_(times_, GetOutputStream());
}

int run_benchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    // Removes the options it recognises from argv, so the check that follows sees only the
    // leftovers.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

int run_interleaved_benchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    std::vector<char*> arguments(argv, argv + argc);
    // Before the user's own arguments, so that theirs win.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // Goes after the program name, if there is one. The vector holds a pointer into interleave,
    // which must therefore outlive the call below.
    arguments.insert(arguments.begin() + (argc > 0 ? 1 : 0), interleave.data());
    return run_benchmarks(static_cast<int>(arguments.size()), arguments.data(), reporter);
}

}  // namespace quor_bench
