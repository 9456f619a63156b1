// What running each test in a process of its own costs, per test, against running it in the
// harness's process: the suite itself and a suite of 1,000 trivial tests, each run as a whole
// process in three modes in the same benchmark run: in-process, each test's process forked by
// the fork server, and each started afresh from the program (QUOR_TEST_FORK_SERVER=0). Wall
// time is the benchmark's time; the CPU time of the suite's processes (the harness, the fork
// server and every test's process, all reaped by the time the suite has ended) is a counter,
// and the closing lines give the ratios. Under them all, the floor of any process per test: this
// benchmark's own process forked, the child ending at once, and reaped, its CPU time and the
// fork's in this process counted.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "ratio_reporter.hpp"

extern char** environ;

namespace {

enum class Mode { InProcess, ForkServer, Afresh };

constexpr Mode modes[] = {Mode::InProcess, Mode::ForkServer, Mode::Afresh};

std::string_view mode_name(Mode mode) {
    switch (mode) {
        case Mode::InProcess: return "in_process";
        case Mode::ForkServer: return "fork_server";
        case Mode::Afresh: return "afresh";
    }
    return "";
}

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

// Runs the suite to its end with its report thrown away; throws when it does not pass, or when it
// says anything on standard error (the line of a fork server that is not used, say).
void run_suite(const Suite& suite, Mode mode, int threads) {
    std::vector<std::string> environment_texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("QUOR_")) {
            environment_texts.emplace_back(variable);
        }
    }
    if (mode != Mode::InProcess) {
        environment_texts.emplace_back("QUOR_TEST_ISOLATE=1");
    }
    if (mode == Mode::Afresh) {
        environment_texts.emplace_back("QUOR_TEST_FORK_SERVER=0");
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
    std::FILE* const errors = std::tmpfile();
    if (errors == nullptr) {
        throw std::runtime_error("cannot make a temporary file");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(errors), STDERR_FILENO);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, suite.program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fclose(errors);
        throw std::runtime_error(fmt::format("cannot start {}", suite.program));
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::string said;
    std::rewind(errors);
    for (int c = std::fgetc(errors); c != EOF; c = std::fgetc(errors)) {
        said.push_back(static_cast<char>(c));
    }
    std::fclose(errors);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !said.empty()) {
        throw std::runtime_error(fmt::format("{} did not pass: {}", suite.program, said));
    }
}

double cpu_seconds_of_self() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds per fork of this process whose child ends at once, over all repetitions.
struct ForkFloor {
    double seconds = 0;
    double forks = 0;
};

ForkFloor& fork_floor() {
    static ForkFloor floor;
    return floor;
}

void bare_fork(benchmark::State& state) {
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds_of_self() + cpu_seconds_of_children();
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(0);
        }
        if (child < 0) {
            state.SkipWithError("cannot fork");
            return;
        }
        int status = 0;
        waitpid(child, &status, 0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        cpu += cpu_seconds_of_self() + cpu_seconds_of_children() - cpu_before;
    }
    const auto forks = static_cast<double>(state.iterations());
    state.counters["cpu_per_fork_us"] = cpu / forks * 1e6;
    fork_floor().seconds += cpu;
    fork_floor().forks += forks;
}

// CPU seconds of the suite's processes and tests run, by benchmark name, over all repetitions.
struct ChildCpu {
    double seconds = 0;
    double tests = 0;
};

std::map<std::string, ChildCpu, std::less<>>& child_cpu() {
    static std::map<std::string, ChildCpu, std::less<>> figures;
    return figures;
}

std::string figure_name(Mode mode, const Suite& suite, int threads) {
    return fmt::format("{}/{}/{}", mode_name(mode), suite.name, threads);
}

void run(benchmark::State& state, const Suite& suite, Mode mode) {
    const int threads = static_cast<int>(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds_of_children();
        const auto started = std::chrono::steady_clock::now();
        try {
            run_suite(suite, mode, threads);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        cpu += cpu_seconds_of_children() - cpu_before;
    }
    const double tests = static_cast<double>(state.iterations()) * suite.test_count;
    state.counters["cpu_per_test_us"] = cpu / tests * 1e6;
    ChildCpu& figure = child_cpu()[figure_name(mode, suite, threads)];
    figure.seconds += cpu;
    figure.tests += tests;
    state.SetItemsProcessed(state.iterations() * suite.test_count);
}

void print_ratios(const quor_bench::RunTimes& times, std::ostream& out) {
    out << "\nper test (same run), wall and CPU of all the suite's processes, in microseconds:\n";
    for (const Suite& suite : suites) {
        for (const int threads : {1, 2}) {
            std::map<Mode, std::pair<double, double>> figures;  // wall, cpu
            for (const Mode mode : modes) {
                const std::string name = figure_name(mode, suite, threads);
                const auto wall = times.mean(name, quor_bench::Clock::Real);
                const auto cpu = child_cpu().find(name);
                if (wall && cpu != child_cpu().end() && cpu->second.tests > 0) {
                    figures[mode] = {*wall / suite.test_count * 1e6,
                                     cpu->second.seconds / cpu->second.tests * 1e6};
                }
            }
            if (figures.size() != std::size(modes)) {
                continue;
            }
            const auto [in_wall, in_cpu] = figures[Mode::InProcess];
            const auto [fork_wall, fork_cpu] = figures[Mode::ForkServer];
            const auto [afresh_wall, afresh_cpu] = figures[Mode::Afresh];
            out << fmt::format(
                "  {:<13} {} thread{}: in-process {:8.1f} / {:8.1f}; fork server {:8.1f} / "
                "{:8.1f}; afresh {:8.1f} / {:8.1f}\n"
                "  {:<13} {:9} fork server against in-process: wall {:6.2f}x, cpu {:6.2f}x; "
                "afresh against fork server: wall {:6.2f}x, cpu {:6.2f}x\n",
                suite.name, threads, threads == 1 ? " " : "s", in_wall, in_cpu, fork_wall, fork_cpu,
                afresh_wall, afresh_cpu, "", "", fork_wall / in_wall, fork_cpu / in_cpu,
                afresh_wall / fork_wall, afresh_cpu / fork_cpu);
            if (fork_floor().forks > 0) {
                const double floor_cpu = fork_floor().seconds / fork_floor().forks * 1e6;
                out << fmt::format(
                    "  {:<13} {:9} bare fork (this process, its child ending at once) {:8.1f}: "
                    "fork server against it {:6.2f}x, afresh against it {:6.2f}x\n",
                    "", "", floor_cpu, fork_cpu / floor_cpu, afresh_cpu / floor_cpu);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const Suite& suite : suites) {
        for (const Mode mode : modes) {
            benchmark::RegisterBenchmark(
                fmt::format("{}/{}", mode_name(mode), suite.name).c_str(),
                [&suite, mode](benchmark::State& state) { run(state, suite, mode); })
                ->Arg(1)
                ->Arg(2)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("bare_fork", bare_fork)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    quor_bench::RatioReporter reporter(print_ratios, quor_bench::RatioReporter::OO_None);
    return quor_bench::run_benchmarks(argc, argv, reporter);
}
