#include "quor/harness/testing/fault_registry.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "quor/harness/registered_tests.hpp"
#include "quor/harness/registration.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/print.hpp"

namespace quor_harness_fault {
namespace {

using quor_harness::TestOutcome;

std::atomic<bool> sleeper_started{false};

// A page that may not be touched: a real fault, and no undefined behaviour that a sanitizer would
// stop first.
void touch_a_forbidden_page() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// Deep enough to run through any stack; each frame keeps its buffer alive across the call.
int recurse(int depth) {
    if (depth == std::numeric_limits<int>::max()) {
        return 0;
    }
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return recurse(depth + 1) + frame[0];
}

}  // namespace

// These tests end as their process would; what they return is the harness's TestOutcome itself.
namespace fault {

QUOR_TEST(aborts) {
    std::abort();
}

QUOR_TEST(asserts) {
    QUOR_ASSERT_EQ(2 + 2, 5);
    return TestOutcome{};
}

QUOR_TEST(exits_with_three) {
    std::exit(3);
}

QUOR_TEST(exits_with_zero) {
    std::exit(0);
}

QUOR_TEST(leaks_a_printing_thread) {
    static std::atomic<bool> printed{false};
    std::thread([] {
        std::printf("printed by a thread the test left running\n");
        std::fflush(stdout);
        printed = true;
        std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
    while (!printed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return TestOutcome{};
}

QUOR_TEST(overflows_stack) {
    // The stack runs out long before the recursion could return.
    if (recurse(0) != 0) {
        std::abort();
    }
    return TestOutcome{};
}

QUOR_TEST(passes) {
    return TestOutcome{};
}

QUOR_TEST(segfaults) {
    touch_a_forbidden_page();
    return TestOutcome{};
}

QUOR_TEST(sleeps_past_limit) {
    sleeper_started = true;
    std::this_thread::sleep_for(std::chrono::seconds(sleep_seconds));
    return TestOutcome{};
}

QUOR_TEST(throws_42) {
    throw 42;
}

QUOR_TEST(quick_exits_with_zero) {
    std::quick_exit(0);
}

QUOR_TEST(hangs) {
    quor_runtime::print_stdout("waiting for a notification that never comes\n");
    std::mutex mutex;
    std::condition_variable never_notified;
    std::unique_lock lock(mutex);
    never_notified.wait(lock, [] { return false; });
    return TestOutcome{};
}

// Calls exit(0) once fault::sleeps_past_limit has started in the same process: with one thread,
// only once this test has been given up.
QUOR_TEST(exits_once_another_test_runs) {
    while (!sleeper_started) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::exit(0);
}

QUOR_TEST(exits_from_a_thread_it_started) {
    // At once, before the test could do anything else.
    std::thread([] { std::exit(0); }).detach();
    std::this_thread::sleep_for(std::chrono::hours(1));
    return TestOutcome{};
}

}  // namespace fault

// ---- Tests that take the standard descriptors away from the harness.

namespace fault {

QUOR_TEST(replaces_standard_streams) {
    // What the test and anything after it write to descriptors 1 and 2 is lost from now on; the
    // harness's report is not.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    QUOR_ASSERT(null > STDERR_FILENO);
    QUOR_ASSERT(::dup2(null, STDOUT_FILENO) == STDOUT_FILENO);
    QUOR_ASSERT(::dup2(null, STDERR_FILENO) == STDERR_FILENO);
    ::close(null);
    return TestOutcome{};
}

}  // namespace fault

// The tests above: those of the program under this outermost namespace, which also holds other
// registries' tests wherever the harness's own tests run it.
quor_harness::Registry fault_registry() {
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_harness_fault");
    return tests;
}

}  // namespace quor_harness_fault

// ---- Tests that end the process where only a handler sees it, or that take from the harness
// what it keeps for itself: the abrupt-end registry.

namespace quor_harness_abrupt_end::ends {

using quor_harness::TestOutcome;

namespace {

std::atomic<bool> sleeper_started{false};

// Waits until the harness has taken `signal_number` back from `given_away`, the action that an
// earlier test put there (it looks every tenth of a second); false when it has not within a few
// seconds.
bool taken_back(int signal_number, sighandler_t given_away) {
    for (int attempt = 0; attempt < 5000; ++attempt) {
        struct sigaction current {};
        ::sigaction(signal_number, nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != given_away) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

QUOR_TEST(asserts) {
    QUOR_ASSERT_EQ(2 + 2, 5);
    return TestOutcome{};
}

QUOR_TEST(crashes_on_a_thread_it_started) {
    std::thread(quor_harness_fault::touch_a_forbidden_page).join();
    return TestOutcome{};
}

// With more than one thread: once ends::sleeps runs beside it.
QUOR_TEST(crashes_on_a_thread_while_another_test_runs) {
    while (!sleeper_started) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::thread(quor_harness_fault::touch_a_forbidden_page).join();
    return TestOutcome{};
}

QUOR_TEST(sleeps) {
    sleeper_started = true;
    std::this_thread::sleep_for(std::chrono::seconds(quor_harness_fault::sleep_seconds));
    return TestOutcome{};
}

// A fault ends the process whatever the action of its signal: the next test's crash is still
// named.
QUOR_TEST(ignores_sigsegv) {
    QUOR_ASSERT(std::signal(SIGSEGV, SIG_IGN) != SIG_ERR);
    return TestOutcome{};
}

QUOR_TEST(segfaults) {
    QUOR_ASSERT(taken_back(SIGSEGV, SIG_IGN));
    quor_harness_fault::touch_a_forbidden_page();
    return TestOutcome{};
}

// abort() ends the process whatever the action of SIGABRT: the next test's abort (the next in
// order of names) is still named.
QUOR_TEST(ignores_sigabrt) {
    QUOR_ASSERT(std::signal(SIGABRT, SIG_IGN) != SIG_ERR);
    return TestOutcome{};
}

QUOR_TEST(then_aborts) {
    QUOR_ASSERT(taken_back(SIGABRT, SIG_IGN));
    std::abort();
}

// Ends the process, unless the process ignored SIGHUP when it started (as under nohup): then the
// test passes.
QUOR_TEST(raises_sighup) {
    std::raise(SIGHUP);
    return TestOutcome{};
}

QUOR_TEST(throws_on_a_thread_it_started) {
    std::thread([] { throw 42; }).join();
    return TestOutcome{};
}

QUOR_TEST(raises_sigterm) {
    std::raise(SIGTERM);
    // The signal is delivered again once its handler, which writes the report out, has
    // returned: the process ends long before this.
    std::this_thread::sleep_for(std::chrono::seconds(quor_harness_fault::sleep_seconds));
    return TestOutcome(std::unexpected("the process outlived its SIGTERM"));
}

// Puts back the default action of SIGPIPE, which the process start set to be ignored: from now
// on, a write to a pipe that nobody reads ends the process.
QUOR_TEST(restores_the_default_of_sigpipe) {
    QUOR_ASSERT(std::signal(SIGPIPE, SIG_DFL) != SIG_ERR);
    return TestOutcome{};
}

// Fails with EPIPE while SIGPIPE is ignored; ends the process otherwise.
QUOR_TEST(writes_into_a_closed_pipe) {
    QUOR_ASSERT(taken_back(SIGPIPE, SIG_DFL));
    int ends[2];
    QUOR_ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    const ssize_t written = ::write(ends[1], "x", 1);
    const int error = errno;
    ::close(ends[1]);
    QUOR_ASSERT_EQ(written, -1);
    QUOR_ASSERT_EQ(error, EPIPE);
    return TestOutcome{};
}

// The child's exit is the child's own: its status is what the test sees.
QUOR_TEST(forks_a_child_that_exits) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::exit(0);
    }
    QUOR_ASSERT(child > 0);
    int status = -1;
    QUOR_ASSERT_EQ(::waitpid(child, &status, 0), child);
    QUOR_ASSERT(WIFEXITED(status));
    QUOR_ASSERT_EQ(WEXITSTATUS(status), 0);
    return TestOutcome{};
}

QUOR_TEST(changes_directory) {
    QUOR_ASSERT_EQ(::chdir("/"), 0);
    return TestOutcome{};
}

// Closes every descriptor above the standard ones, then opens the file that
// QUOR_FAULT_TEST_FILE names, which takes the lowest number, and gives it the next dozen
// numbers too: each descriptor that the harness held is now the test's file.
QUOR_TEST(closes_descriptors_and_opens_a_file) {
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) {
        ::close(fd);
    }
    const char* const path = std::getenv("QUOR_FAULT_TEST_FILE");
    QUOR_ASSERT(path != nullptr);
    const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QUOR_ASSERT_EQ(file, STDERR_FILENO + 1);
    for (int fd = file + 1; fd < 16; ++fd) {
        QUOR_ASSERT_EQ(::dup2(file, fd), fd);
    }
    return TestOutcome{};
}

}  // namespace quor_harness_abrupt_end::ends

namespace quor_harness_fault {

quor_harness::Registry abrupt_end_registry() {
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_harness_abrupt_end");
    return tests;
}

}  // namespace quor_harness_fault

// ---- Tests of the ways a test's own process begins and ends: the isolation registry.

namespace quor_harness_isolation {

using quor_harness::TestOutcome;

namespace {

// Set when the program starts: a process forked from one that started the program keeps that
// one's number here.
const pid_t started_program = ::getpid();

}  // namespace

namespace faults {

QUOR_TEST(exits_at_once) {
    ::_exit(0);
}

// The forked process holds the test's output open, and writes nothing more, until nobody reads
// it (at most a minute): the test's own process ends long before.
QUOR_TEST(leaves_a_forked_process_behind) {
    int ready[2];
    QUOR_ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t forked = ::fork();
    if (forked == 0) {
        quor_runtime::print_stdout("printed by a process that the test forked\n");
        std::fflush(stdout);
        (void)::write(ready[1], "r", 1);
        for (int wait = 0; wait < 600; ++wait) {
            pollfd output{.fd = STDOUT_FILENO, .events = 0, .revents = 0};
            if (::poll(&output, 1, 100) > 0) {
                break;
            }
        }
        ::_exit(0);
    }
    QUOR_ASSERT(forked > 0);
    char byte = 0;
    QUOR_ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    return TestOutcome{};
}

}  // namespace faults

namespace began {

QUOR_TEST(tells_how_its_process_began) {
    quor_runtime::print_stdout(::getpid() == started_program
                                   ? "this process started the program\n"
                                   : "this process was forked from the one that started the "
                                     "program\n");
    return TestOutcome{};
}

}  // namespace began

namespace ends {

// For a reader of the harness's output without capture: the process ids of the test's own
// process and of its parent; then, with /dev/null on descriptors 1 and 2 (the reader then waits
// for no descriptor of this process's), a wait of half a minute.
QUOR_TEST(shows_its_process_and_waits) {
    quor_runtime::print_stdout(
        fmt::format("process {} of parent {}, waiting\n", ::getpid(), ::getppid()));
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    QUOR_ASSERT(null > STDERR_FILENO);
    QUOR_ASSERT(::dup2(null, STDOUT_FILENO) == STDOUT_FILENO);
    QUOR_ASSERT(::dup2(null, STDERR_FILENO) == STDERR_FILENO);
    std::this_thread::sleep_for(std::chrono::seconds(quor_harness_fault::sleep_seconds));
    return TestOutcome{};
}

}  // namespace ends

// With QUOR_TEST_TIMEOUT=3: one limit of a test's own below it, one above it, and a test held to
// it.
namespace limits {

QUOR_TEST_WITH(given_one_second, .time_limit = std::chrono::seconds(1)) {
    std::this_thread::sleep_for(std::chrono::seconds(quor_harness_fault::sleep_seconds));
    return TestOutcome{};
}

QUOR_TEST_WITH(given_ten_seconds, .time_limit = std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    return TestOutcome{};
}

QUOR_TEST(given_the_runs_limit) {
    std::this_thread::sleep_for(std::chrono::seconds(quor_harness_fault::sleep_seconds));
    return TestOutcome{};
}

}  // namespace limits

}  // namespace quor_harness_isolation

namespace quor_harness_fault {

quor_harness::Registry isolation_registry() {
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_harness_isolation");
    return tests;
}

}  // namespace quor_harness_fault
