#include "run/exit_guard.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quor/runtime/crash.hpp"
#include "quor/runtime/process.hpp"
#include "quor/runtime/test_context.hpp"

namespace quor_harness {
namespace {

// What the exit handlers need to know; a handler cannot be given anything else.
struct GuardedRuns {
    std::mutex mutex;
    int active = 0;  // guards alive
    // In the order they started.
    std::vector<std::string_view> running;
    // The thread whose guard went last while tests were left running: its exit is the
    // harness's own.
    pid_t harness_thread = 0;
    // The process whose exits are guarded: a child that a test forks exits as it would without
    // the harness. Set once, before the handlers are registered.
    std::atomic<pid_t> process{0};
};

GuardedRuns& guarded_runs() {
    static GuardedRuns runs;
    return runs;
}

std::string running_tests_text(const std::vector<std::string_view>& running) {
    if (running.empty()) {
        return "no test";
    }
    std::string text = running.size() == 1 ? "test " : "tests ";
    for (std::size_t i = 0; i < running.size(); ++i) {
        text.append(i == 0 ? "" : ", ").append(running[i]);
    }
    return text;
}

// `asked`: what the process was asked to do, as in "exit with status 0".
[[noreturn]] void refuse_exit(const GuardedRuns& runs, std::string_view asked) {
    // The test that the calling thread belongs to, when it runs one or a test started it.
    const std::string_view caller = quor_runtime::test_of_this_thread();
    const std::string who = caller.empty() ? "while running " + running_tests_text(runs.running)
                                           : "by test " + std::string(caller);
    const std::string line = "error: the process was asked to " + std::string(asked) + " " + who
                             + ", before the run finished\n";
    // After the report's held bytes, on the harness's own error descriptor.
    quor_runtime::write_abrupt_end_line(line);
    ::_exit(quor_runtime::failure_exit_status);
}

// The harness's own exit once its report is complete, while tests it gave up still run: no
// static object may be destroyed under their feet. What the tests wrote to the standard streams
// through the C library is flushed, unless a thread left running holds a stream. Nothing else
// runs after this: the report, which its console writes out when the run ends, is written out
// here too while a console still holds it.
[[noreturn]] void end_leaving_tests_running(int status) {
    quor_runtime::write_out_held_back();
    for (std::FILE* stream : {stdout, stderr}) {
        if (::ftrylockfile(stream) == 0) {
            std::fflush(stream);
            ::funlockfile(stream);
        }
    }
    ::_exit(status);
}

bool guarding(const GuardedRuns& runs) {
    return runs.active > 0 || !runs.running.empty();
}

bool is_harness_end(const GuardedRuns& runs) {
    return runs.active == 0 && ::gettid() == runs.harness_thread;
}

// Before the lock is taken: in a forked child, a thread that the child does not have may have
// held it.
bool in_guarded_process(const GuardedRuns& runs) {
    return ::getpid() == runs.process.load();
}

void on_process_exit(int status, void*) {
    GuardedRuns& runs = guarded_runs();
    if (!in_guarded_process(runs)) {
        return;
    }
    const std::lock_guard lock(runs.mutex);
    if (!guarding(runs)) {
        return;
    }
    if (is_harness_end(runs)) {
        end_leaving_tests_running(status);
    }
    refuse_exit(runs, "exit with status " + std::to_string(status));
}

void on_process_quick_exit() {
    GuardedRuns& runs = guarded_runs();
    if (!in_guarded_process(runs)) {
        return;
    }
    const std::lock_guard lock(runs.mutex);
    if (!guarding(runs) || is_harness_end(runs)) {
        return;
    }
    refuse_exit(runs, "quick_exit");
}

}  // namespace

ExitGuard::ExitGuard() {
    // Made before the handlers are registered, so that it is destroyed only after they ran.
    GuardedRuns& runs = guarded_runs();
    static std::once_flag registered;
    std::call_once(registered, [&runs] {
        runs.process.store(::getpid());
        ::on_exit(&on_process_exit, nullptr);
        ::at_quick_exit(&on_process_quick_exit);
    });
    const std::lock_guard lock(runs.mutex);
    ++runs.active;
}

ExitGuard::~ExitGuard() {
    GuardedRuns& runs = guarded_runs();
    const std::lock_guard lock(runs.mutex);
    --runs.active;
    if (runs.active == 0 && !runs.running.empty()) {
        runs.harness_thread = ::gettid();
        // The handler registered a second time, which the first registration cannot stand in
        // for: exit() runs the exit handlers and the destructors of static objects in the
        // reverse order of their registration, and the first registration, made with the first
        // guard, comes before every static object made since (by the harness, the tests and the
        // libraries they use), which a test left running may still use. Registered last, the
        // handler comes first when the harness's caller ends the process, and ends it before any
        // of them is destroyed. Nor can the first wait until now: it has to see the exit() of a
        // test during the run. Whichever call comes first ends the process, or finds nothing to
        // guard and returns, as the other then does.
        ::on_exit(&on_process_exit, nullptr);
    }
}

void ExitGuard::test_started(std::string_view name) {
    GuardedRuns& runs = guarded_runs();
    const std::lock_guard lock(runs.mutex);
    runs.running.push_back(name);
}

void ExitGuard::test_ended(std::string_view name) {
    GuardedRuns& runs = guarded_runs();
    const std::lock_guard lock(runs.mutex);
    if (const auto found = std::ranges::find(runs.running, name); found != runs.running.end()) {
        runs.running.erase(found);
    }
}

}  // namespace quor_harness
