// What a death check costs, against the floor of any check that runs its statement in a process
// of its own, measured in the same run: this benchmark's process forked, the child ending at
// once, and reaped. The check's statement writes a line to its standard error and exits with
// status 3; the check matches the line with a matcher, or with a plain text (a regular
// expression), and the exit with `exited_with(3)`. Each benchmark's CPU time counts this process
// and its reaped children (the forked processes), read before and after each iteration; the
// closing lines give CPU and wall time per check against the bare fork's.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "quor/harness/death.hpp"
#include "ratio_reporter.hpp"

namespace {

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double cpu_seconds_of_self_and_children() {
    return cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
}

// CPU seconds and iterations, by benchmark name, over all repetitions.
struct Cpu {
    double seconds = 0;
    double iterations = 0;
};

std::map<std::string, Cpu, std::less<>>& cpu_figures() {
    static std::map<std::string, Cpu, std::less<>> figures;
    return figures;
}

// Runs `iteration` as the benchmark's loop body, timing each call by the wall clock and counting
// the CPU time of this process and of the children it reaped meanwhile.
template <class Iteration>
void measure(benchmark::State& state, std::string_view name, Iteration iteration) {
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds_of_self_and_children();
        const auto started = std::chrono::steady_clock::now();
        if (!iteration()) {
            state.SkipWithError("the iteration failed");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        cpu += cpu_seconds_of_self_and_children() - cpu_before;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["cpu_us"] = cpu / iterations * 1e6;
    Cpu& figures = cpu_figures()[std::string(name)];
    figures.seconds += cpu;
    figures.iterations += iterations;
}

bool bare_fork() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    if (child < 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child;
}

void statement_that_exits() {
    std::fputs("tile 9 is out of range\n", stderr);
    std::_Exit(3);
}

// A failed check throws (ASSERT): the benchmark then stops with an error.
template <class Check>
bool passes(Check check) {
    try {
        check();
        return true;
    } catch (...) {
        return false;
    }
}

bool death_check_with_a_matcher() {
    return passes([] {
        QUOR_ASSERT_EXIT(statement_that_exits(), quor_harness::exited_with(3),
                         quor_harness::matchers::has_substr("tile 9 is out of range"));
    });
}

bool death_check_with_a_text() {
    return passes([] {
        QUOR_ASSERT_EXIT(statement_that_exits(), quor_harness::exited_with(3),
                         "tile [0-9]+ is out of range");
    });
}

constexpr std::string_view floor_name = "bare_fork";
constexpr std::string_view check_names[] = {"death_check/matcher", "death_check/text"};

void print_ratios(const quor_bench::RunTimes& times, std::ostream& out) {
    const auto per_iteration = [](std::string_view name) -> double {
        const auto figures = cpu_figures().find(name);
        if (figures == cpu_figures().end() || figures->second.iterations == 0) {
            return 0;
        }
        return figures->second.seconds / figures->second.iterations;
    };
    const double floor_cpu = per_iteration(floor_name);
    const auto floor_wall = times.mean(floor_name, quor_bench::Clock::Real);
    if (floor_cpu <= 0 || !floor_wall) {
        return;
    }
    out << fmt::format("\nper check against a bare fork ({:.1f} us CPU, {:.1f} us wall):\n",
                       floor_cpu * 1e6, *floor_wall * 1e6);
    for (const std::string_view name : check_names) {
        const double cpu = per_iteration(name);
        const auto wall = times.mean(name, quor_bench::Clock::Real);
        if (cpu <= 0 || !wall) {
            continue;
        }
        out << fmt::format("  {:<20} CPU {:8.1f} us ({:5.2f}x), wall {:8.1f} us ({:5.2f}x)\n", name,
                           cpu * 1e6, cpu / floor_cpu, *wall * 1e6, *wall / *floor_wall);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark(
        std::string(floor_name).c_str(),
        [](benchmark::State& state) { measure(state, floor_name, bare_fork); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        std::string(check_names[0]).c_str(),
        [](benchmark::State& state) { measure(state, check_names[0], death_check_with_a_matcher); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        std::string(check_names[1]).c_str(),
        [](benchmark::State& state) { measure(state, check_names[1], death_check_with_a_text); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    quor_bench::RatioReporter reporter(print_ratios, quor_bench::RatioReporter::OO_None);
    return quor_bench::run_interleaved_benchmarks(argc, argv, reporter);
}
