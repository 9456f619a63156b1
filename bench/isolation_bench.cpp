// What running each test in a process of its own costs, per test, against running it in the
// harness's process: the suite itself and a suite of 1,000 trivial tests, each run as a whole
// process in both modes in the same benchmark run. Wall time is the benchmark's time; the CPU
// time of the suite's processes (the harness and every test's process) is a counter, and the
// closing lines give both ratios.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "ratio_reporter.hpp"

extern char** environ;

namespace {

struct Suite {
    const char* name;
    const char* program;
    int test_count;
};

constexpr Suite suites[] = {
    {"suite", QUOR_SUITE_BINARY, 3},
    {"trivial_1000", QUOR_TRIVIAL_SUITE_BINARY, 1000},
};

double cpu_seconds_of_children() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the suite to its end with its report thrown away; throws when it does not pass.
void run_suite(const Suite& suite, bool isolated, int threads) {
    std::vector<std::string> environment_texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("QUOR_")) {
            environment_texts.emplace_back(variable);
        }
    }
    if (isolated) {
        environment_texts.emplace_back("QUOR_TEST_ISOLATE=1");
    }
    std::vector<std::string> argument_texts{suite.program, "--test-threads",
                                            std::to_string(threads)};
    std::vector<char*> argv;
    for (std::string& text : argument_texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& text : environment_texts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, suite.program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error(fmt::format("cannot start {}", suite.program));
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(fmt::format("{} did not pass", suite.program));
    }
}

// CPU seconds per test of the suite's processes, by benchmark name.
std::map<std::string, double, std::less<>>& child_cpu_per_test() {
    static std::map<std::string, double, std::less<>> figures;
    return figures;
}

void run(benchmark::State& state, const Suite& suite, bool isolated) {
    const int threads = static_cast<int>(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds_of_children();
        const auto started = std::chrono::steady_clock::now();
        run_suite(suite, isolated, threads);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        cpu += cpu_seconds_of_children() - cpu_before;
    }
    const double per_test = cpu / static_cast<double>(state.iterations()) / suite.test_count;
    state.counters["cpu_per_test_us"] = per_test * 1e6;
    child_cpu_per_test()[fmt::format("{}/{}/{}", isolated ? "isolated" : "in_process", suite.name,
                                     threads)] = per_test;
    state.SetItemsProcessed(state.iterations() * suite.test_count);
}

void print_ratios(const quor_bench::RunTimes& times, std::ostream& out) {
    out << "\nisolated against in-process, per test (same run):\n";
    for (const Suite& suite : suites) {
        for (const int threads : {1, 2}) {
            const std::string in_process = fmt::format("in_process/{}/{}", suite.name, threads);
            const std::string isolated = fmt::format("isolated/{}/{}", suite.name, threads);
            const auto wall_in = times.mean(in_process, quor_bench::Clock::Real);
            const auto wall_iso = times.mean(isolated, quor_bench::Clock::Real);
            const auto& cpu = child_cpu_per_test();
            if (!wall_in || !wall_iso || !cpu.contains(in_process) || !cpu.contains(isolated)) {
                continue;
            }
            const double tests = suite.test_count;
            out << fmt::format(
                "  {:<13} {} thread{}: wall {:8.1f} us vs {:8.1f} us = {:5.2f}x; "
                "cpu {:8.1f} us vs {:8.1f} us = {:5.2f}x\n",
                suite.name, threads, threads == 1 ? " " : "s", *wall_iso / tests * 1e6,
                *wall_in / tests * 1e6, *wall_iso / *wall_in, cpu.at(isolated) * 1e6,
                cpu.at(in_process) * 1e6, cpu.at(isolated) / cpu.at(in_process));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const Suite& suite : suites) {
        for (const bool isolated : {false, true}) {
            benchmark::RegisterBenchmark(
                fmt::format("{}/{}", isolated ? "isolated" : "in_process", suite.name).c_str(),
                [&suite, isolated](benchmark::State& state) { run(state, suite, isolated); })
                ->Arg(1)
                ->Arg(2)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    quor_bench::RatioReporter reporter(print_ratios, quor_bench::RatioReporter::OO_None);
    return quor_bench::run_benchmarks(argc, argv, reporter);
}
