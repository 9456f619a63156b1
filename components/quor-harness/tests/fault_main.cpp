// The fault registry as a process of its own, for the harness's tests of runs that go wrong
// (with QUOR_FAULT_REGISTRY=abrupt-end, the abrupt-end registry instead, and with
// QUOR_FAULT_REGISTRY=isolation, the isolation registry, and with QUOR_FAULT_REGISTRY=retry, the
// tests that fail on some tries only, and with QUOR_FAULT_REGISTRY=lifetime or server-loss, the
// registries of those names; with QUOR_FAULT_IGNORE_SIGHUP set, the program ignores
// SIGHUP from its start, as under nohup, where it otherwise takes the default action).
// With QUOR_FAULT_EARLIER_HANDLER set, the program installs handlers of its own for SIGSEGV and
// SIGABRT before the harness starts, as a program or a sanitizer may: each writes a line on
// standard error and ends the process by the signal.
// With QUOR_FAULT_THREAD_AT_START=running, the program starts a thread before the harness starts
// that runs as long as the process; with QUOR_FAULT_THREAD_AT_START=stopped-at-fork, one that a
// fork handler stops before any fork, as a library's pool of workers may be (OpenBLAS's is).

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "quor/harness/harness.hpp"
#include "quor/harness/testing/fault_registry.hpp"
#include "quor/harness/testing/retry_registry.hpp"
#include "quor/runtime/process.hpp"

namespace {

quor_harness::Registry chosen_registry() {
    const char* const chosen = std::getenv("QUOR_FAULT_REGISTRY");
    const std::string_view name = chosen == nullptr ? "" : chosen;
    if (name == "abrupt-end") {
        return quor_harness_fault::abrupt_end_registry();
    }
    if (name == "isolation") {
        return quor_harness_fault::isolation_registry();
    }
    if (name == "retry") {
        return quor_harness_retry::retry_registry();
    }
    if (name == "lifetime") {
        return quor_harness_fault::lifetime_registry();
    }
    if (name == "server-loss") {
        return quor_harness_fault::server_loss_registry();
    }
    return quor_harness_fault::fault_registry();
}

void fault_root() {
    quor_harness::test_main_static(chosen_registry());
}

// A worker that waits for work that never comes, until it is stopped.
struct Worker {
    std::mutex mutex;
    std::condition_variable woken;
    bool stopping = false;
    std::optional<std::thread> thread;
};

// Never destroyed: a worker still waiting when the process exits is no error.
Worker& worker() {
    static Worker& worker = *new Worker;
    return worker;
}

void start_worker() {
    worker().thread.emplace([] {
        std::unique_lock lock(worker().mutex);
        worker().woken.wait(lock, [] { return worker().stopping; });
    });
}

extern "C" void stop_worker_before_fork() {
    if (!worker().thread || !worker().thread->joinable()) {
        return;
    }
    {
        const std::lock_guard lock(worker().mutex);
        worker().stopping = true;
    }
    worker().woken.notify_one();
    worker().thread->join();
}

static_assert(SIGSEGV == 11 && SIGABRT == 6);

extern "C" void earlier_handler(int signal_number) {
    const std::string_view line = signal_number == SIGSEGV ? "the earlier handler got signal 11\n"
                                                           : "the earlier handler got signal 6\n";
    (void)::write(STDERR_FILENO, line.data(), line.size());
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

}  // namespace

// Under a sanitizer the fixture's crashes still end the process as bare crashes do, so that its
// tests read the same in every build: the sanitizer leaves the fatal signals to the program
// instead of reporting them its own way. (That a handler installed before the harness's gets
// the signal, as a sanitizer's would, is shown with the fixture's own.) Nor are leaks looked
// for at exit: a child that a test forks exits with the memory of threads it does not have,
// which would read as leaks, and change the status that the test sees.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0";
}
extern "C" const char* __tsan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
}

int main(int argc, char** argv) {
    // Whatever the caller's own action for it.
    ::signal(SIGHUP, std::getenv("QUOR_FAULT_IGNORE_SIGHUP") != nullptr ? SIG_IGN : SIG_DFL);
    if (std::getenv("QUOR_FAULT_EARLIER_HANDLER") != nullptr) {
        for (const int signal_number : {SIGSEGV, SIGABRT}) {
            ::signal(signal_number, &earlier_handler);
        }
    }
    const char* const thread = std::getenv("QUOR_FAULT_THREAD_AT_START");
    if (thread != nullptr) {
        start_worker();
        if (std::string_view(thread) == "stopped-at-fork") {
            ::pthread_atfork(&stop_worker_before_fork, nullptr, nullptr);
        }
    }
    quor_runtime::start(&fault_root, argc, argv);
}
