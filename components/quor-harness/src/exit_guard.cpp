/*
 * Catches exit() during a run and ends the process with the failure status instead. Each ExitGuard
 * raises a process-wide count while it lives, and test_started and test_ended keep the list of
 * running names; the exit handler reads both under one mutex. With no guard alive the handler
 * returns and the exit goes on as asked.
 */
#include "exit_guard.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "quor/harness/output_sink.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/process.hpp"

namespace quor_harness {
namespace {

// What the exit handler needs to know; the handler cannot be given anything else.
struct GuardedRuns {
    std::mutex mutex;
    int active = 0;  // guards alive
    std::vector<std::string_view> running;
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

void on_process_exit(int status, void*) {
    GuardedRuns& runs = guarded_runs();
    // Held until _exit, so the names cannot change while the line is built.
    const std::lock_guard lock(runs.mutex);
    if (runs.active == 0) {
        return;
    }
    // Without a name for the caller, the line lists what is running: "while running tests a, b".
    const std::string_view caller = quor_runtime::crash_report_name();
    const std::string who = caller.empty() ? "while running " + running_tests_text(runs.running)
                                           : "by test " + std::string(caller);
    const std::string line = "error: the process was asked to exit with status "
                             + std::to_string(status) + " " + who + ", before the run finished\n";
    // After the report's held bytes, on the harness's own error descriptor.
    (void)write_all(quor_runtime::prepare_abrupt_end_line(), line);
    ::_exit(quor_runtime::failure_exit_status);
}

}  // namespace

ExitGuard::ExitGuard() {
    // Made before the handler is registered, so that it is destroyed only after the handler ran.
    GuardedRuns& runs = guarded_runs();
    // One registration serves every guard, since a handler cannot be taken back; the count
    // switches it on and off.
    static std::once_flag registered;
    std::call_once(registered, [] { ::on_exit(&on_process_exit, nullptr); });
    const std::lock_guard lock(runs.mutex);
    ++runs.active;
}

ExitGuard::~ExitGuard() {
    GuardedRuns& runs = guarded_runs();
    const std::lock_guard lock(runs.mutex);
    --runs.active;
}

// Only a view is stored, so the name's text must stay alive until test_ended.
void ExitGuard::test_started(std::string_view name) {
    GuardedRuns& runs = guarded_runs();
    const std::lock_guard lock(runs.mutex);
    runs.running.push_back(name);
}

void ExitGuard::test_ended(std::string_view name) {
    GuardedRuns& runs = guarded_runs();
    const std::lock_guard lock(runs.mutex);
    // Compares text and erases one entry, so a name started twice needs two ends; an unknown name
    // changes nothing.
    if (const auto found = std::ranges::find(runs.running, name); found != runs.running.end()) {
        runs.running.erase(found);
    }
}

}  // namespace quor_harness
