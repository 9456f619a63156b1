#include "quor/harness/testing/fault_registry.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "quor/harness/registered_tests.hpp"
#include "quor/harness/registration.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/print.hpp"

namespace quor_harness_fault {
namespace {

using quor_harness::TestOutcome;

std::atomic<bool> sleeper_started{false};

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
    // A page that may not be touched: a real fault, and no undefined behaviour that a
    // sanitizer would stop first.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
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
