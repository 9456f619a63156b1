#pragma once
// The console report of a benchmark run, followed by lines that compare benchmarks measured in
// the same run: the reporter keeps every benchmark's time, and a bench's own summary function
// turns them into its ratio lines once all benchmarks have run.

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

namespace quor_bench {

enum class Clock { Cpu, Real };

// Seconds per iteration of the benchmarks of one run, by the name they were registered under,
// with their arguments ("closed_form/Left", "harness_run/2") but without the suffixes of
// repetitions and timing options.
class RunTimes {
public:
    // Keeps the time of a repetition, or of the mean over repetitions; ignores failed runs and
    // other aggregates.
    void record(const benchmark::BenchmarkReporter::Run& run);

    // One time per reported repetition, fastest first; empty when none was reported.
    [[nodiscard]] std::vector<double> repetitions(std::string_view name, Clock clock) const;

    // The mean over repetitions as the library reported it, else the mean of the reported
    // repetitions; nothing when no run of the benchmark was reported.
    [[nodiscard]] std::optional<double> mean(std::string_view name, Clock clock) const;

private:
    struct Times {
        std::vector<double> cpu;
        std::vector<double> real;
        std::optional<double> mean_cpu;
        std::optional<double> mean_real;
    };
    std::map<std::string, Times, std::less<>> times_;
};

// The middle one of times sorted fastest first (the slower of the two middle ones for an even
// count); the times must not be empty.
[[nodiscard]] double median(std::span<const double> sorted);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    using Summary = std::function<void(const RunTimes& times, std::ostream& out)>;

    RatioReporter(Summary summary, OutputOptions options);

    void ReportRuns(const std::vector<Run>& reports) override;
    void Finalize() override;

private:
    Summary summary_;
    RunTimes times_;
};

// Reads the library's options from the command line, runs the registered benchmarks with
// `reporter` and returns the process's exit status: 1 for an argument the library does not know.
int run_benchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter);

// As `run_benchmarks`, with the repetitions of all benchmarks run in a random interleaved order
// unless the command line says otherwise: slow phases of a shared machine then spread over the
// benchmarks that are compared, instead of falling on one of them.
int run_interleaved_benchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter);

}  // namespace quor_bench
