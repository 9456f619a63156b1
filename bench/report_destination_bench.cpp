// What the report's destination costs a whole run: the suite of 10,000 trivial tests run as a
// process of its own with its standard output on a pipe (read to its end by this process, as a
// CI runner or `| tee` reads it) or on a file, against the same run with standard output on
// /dev/null, which takes every write for free. Wall time is the benchmark's time; the CPU time
// of the suite's process is a counter.
//
// Every benchmark is repeated, the repetitions of all of them interleaved in a random order, and
// the ratios are those of the median repetitions.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "ratio_reporter.hpp"

extern char** environ;

namespace {

constexpr int test_count = 10'000;
constexpr int repetitions = 9;

enum class Destination { DevNull, Pipe, File };

constexpr std::array destinations{Destination::DevNull, Destination::Pipe, Destination::File};

std::string_view name_of(Destination destination) {
    switch (destination) {
        case Destination::DevNull: return "dev_null";
        case Destination::Pipe: return "pipe";
        case Destination::File: return "file";
    }
    return "";
}

double cpu_seconds_of_children() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// Reads the pipe to its end; the bytes read.
std::size_t drain(int fd) {
    std::array<char, 64 * 1024> block{};
    std::size_t total = 0;
    while (true) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got > 0) {
            total += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            return total;
        }
    }
}

// Runs the trivial suite to its end with its report sent to `destination`; throws when it does
// not pass.
void run_suite(Destination destination, int threads, const std::string& file_path) {
    std::vector<std::string> environment_texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("QUOR_")) {
            environment_texts.emplace_back(variable);
        }
    }
    environment_texts.push_back(fmt::format("QUOR_BENCH_TEST_COUNT={}", test_count));
    std::vector<std::string> argument_texts{QUOR_TRIVIAL_SUITE_BINARY, "--test-threads",
                                            std::to_string(threads)};
    auto argv = pointers(argument_texts);
    auto envp = pointers(environment_texts);

    std::array<int, 2> pipe_ends{-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (destination) {
        case Destination::DevNull:
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            break;
        case Destination::Pipe:
            if (::pipe2(pipe_ends.data(), O_CLOEXEC) != 0) {
                throw std::runtime_error("cannot create a pipe");
            }
            posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
            break;
        case Destination::File:
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file_path.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
            break;
    }
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, QUOR_TRIVIAL_SUITE_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_ends[1] >= 0) {
        ::close(pipe_ends[1]);
    }
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + std::string(QUOR_TRIVIAL_SUITE_BINARY));
    }
    if (pipe_ends[0] >= 0) {
        benchmark::DoNotOptimize(drain(pipe_ends[0]));
        ::close(pipe_ends[0]);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the trivial suite did not pass");
    }
}

// CPU seconds of the suite's process, one figure per repetition, by benchmark name.
std::map<std::string, std::vector<double>, std::less<>>& suite_cpu() {
    static std::map<std::string, std::vector<double>, std::less<>> figures;
    return figures;
}

std::string benchmark_name(Destination destination, int threads) {
    return fmt::format("{}/{}", name_of(destination), threads);
}

void run(benchmark::State& state, Destination destination) {
    const int threads = static_cast<int>(state.range(0));
    const std::string file_path =
        fmt::format("/tmp/quor-report-destination-bench-{}.out", ::getpid());
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds_of_children();
        const auto started = std::chrono::steady_clock::now();
        run_suite(destination, threads, file_path);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        cpu += cpu_seconds_of_children() - cpu_before;
    }
    std::remove(file_path.c_str());
    const double per_run = cpu / static_cast<double>(state.iterations());
    state.counters["suite_cpu_ms"] = per_run * 1e3;
    suite_cpu()[benchmark_name(destination, threads)].push_back(per_run);
    state.SetItemsProcessed(state.iterations() * test_count);
}

// The median of a benchmark's CPU figures; nothing when it did not run.
std::optional<double> median_cpu(const std::string& name) {
    const auto found = suite_cpu().find(name);
    if (found == suite_cpu().end() || found->second.empty()) {
        return std::nullopt;
    }
    std::vector<double> sorted = found->second;
    std::ranges::sort(sorted);
    return quor_bench::median(sorted);
}

void print_ratios(const quor_bench::RunTimes& times, std::ostream& out) {
    out << fmt::format(
        "\nthe report on a pipe or a file against /dev/null ({} trivial tests, medians of the "
        "same run):\n",
        test_count);
    for (const int threads : {1, 2}) {
        const std::string reference_name = benchmark_name(Destination::DevNull, threads);
        const auto reference = times.repetitions(reference_name, quor_bench::Clock::Real);
        const auto reference_cpu = median_cpu(reference_name);
        if (reference.empty() || !reference_cpu) {
            continue;
        }
        const double floor = quor_bench::median(reference);
        for (const Destination destination : {Destination::Pipe, Destination::File}) {
            const std::string name = benchmark_name(destination, threads);
            const auto measured = times.repetitions(name, quor_bench::Clock::Real);
            const auto cpu = median_cpu(name);
            if (measured.empty() || !cpu) {
                continue;
            }
            const double wall = quor_bench::median(measured);
            out << fmt::format(
                "  {} thread{} {:<4}: wall {:7.1f} ms vs {:7.1f} ms = {:.2f}x; "
                "suite cpu {:7.1f} ms vs {:7.1f} ms = {:.2f}x\n",
                threads, threads == 1 ? " " : "s", name_of(destination), wall * 1e3, floor * 1e3,
                wall / floor, *cpu * 1e3, *reference_cpu * 1e3, *cpu / *reference_cpu);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const Destination destination : destinations) {
        benchmark::RegisterBenchmark(
            std::string(name_of(destination)).c_str(),
            [destination](benchmark::State& state) { run(state, destination); })
            ->Arg(1)
            ->Arg(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(repetitions);
    }
    quor_bench::RatioReporter reporter(print_ratios, quor_bench::RatioReporter::OO_None);
    return quor_bench::run_interleaved_benchmarks(argc, argv, reporter);
}
