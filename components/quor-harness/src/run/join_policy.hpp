#pragma once
// How the runner waits for its tests to end, and when it joins the thread of a test that has
// ended. Only the time these take depends on it: every test is joined before its memory is
// reused and before the run returns. Each rule names the benchmark (bench/harness_overhead_bench
// .cpp, ratios of the medians of one run) and the figure that justify it.

#include <chrono>
#include <cstddef>

namespace quor_harness {

enum class Wait {
    // One test running: the runner waits for that test's thread to end (a timed join when a
    // warning or a time limit is due), as a bare loop of threads would. The worker then wakes
    // nobody, and the runner sleeps once per test instead of twice (once for the result, once
    // more for the join): 1.00 futex call per test, as the bare loop makes, against 3.1 when it
    // waited for the result (harness_trivial/1 under strace -f -c).
    JoinTheOnlyThread,
    // Several tests running: the runner takes the next result that a worker hands over.
    TakeTheNextResult,
};

[[nodiscard]] Wait how_to_wait(std::size_t running_tests);

enum class JoinTime {
    AtOnce,
    // After the next tests have started: the join then finds the thread ended, sparing a sleep.
    AfterStartingTheNext,
};

// With several threads, a test that kept its core busy this long is joined as soon as its end
// is known, before anything else: the runner then wakes when the core is free, where the next
// test will start, instead of taking the core of another running test for its work while the
// freed one idles. That brought 1,000 tests of ~1 ms on 2 threads to the floor of two bare
// threads in flight, 0.55x-0.72x of the serial wall time, within 0.01-0.02 of it
// (harness_busy/2 and bare_threads_busy/2 against serial_busy). Shorter tests, and every test
// on one thread, keep the cheaper order (harness_trivial/1 and /2 against bare_threads).
inline constexpr std::chrono::microseconds busy_test{100};

[[nodiscard]] JoinTime when_to_join(std::size_t thread_count, std::chrono::nanoseconds ran_for);

}  // namespace quor_harness
