// Worker threads, the thread count, and the registry's order.

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "quor/harness/run_harness.hpp"
#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/fixtures.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/thread.hpp"
#include "settings/thread_count.hpp"

namespace {

using quor_harness::TestOutcome;
using quor_harness_testing::GeneratedRegistry;
using quor_harness_testing::masked;
using quor_harness_testing::run_in_process;

using Environment = std::map<std::string, std::string, std::less<>>;

// Runs small registries inside the test process and checks how the harness gives tests to threads,
// how it settles the thread count and stack size, and which registries it refuses. The registered
// functions run on the harness's worker threads and report through their outcome, which the
// GoogleTest checks see as the status and text of the finished run. The overlap tests also share
// one global record, guarded by its mutex and prepared before each run.
TestOutcome runs_on_a_thread_named_after_it() {
    QUOR_ASSERT_EQ(quor_runtime::current_thread_name(),
                   std::string("threads::runs_on_a_thread_named_after_it"));
    // On Linux the main thread's id equals the process id, so a different id shows that the test
    // is not on the main thread.
    QUOR_ASSERT(quor_runtime::current_thread_id() != static_cast<long>(::getpid()));
    return {};
}

std::size_t current_stack_size() {
    pthread_attr_t attributes;
    // This GNU call reads the attributes of the running thread and initialises the object itself,
    // which is why there is no init call here but a destroy call below.
    pthread_getattr_np(pthread_self(), &attributes);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

TestOutcome has_a_stack_of_64_mib() {
    // 64 << 20 is 67108864, the number the test below puts in QUOR_MIN_STACK. The variable is a
    // minimum, so a larger stack passes too.
    QUOR_ASSERT(current_stack_size() >= std::size_t{64} << 20);
    return {};
}

TEST(Worker, EachTestRunsOnAThreadOfItsOwnNamedAfterIt) {
    const GeneratedRegistry generated(
        {{"threads::runs_on_a_thread_named_after_it", &runs_on_a_thread_named_after_it}});
    // One thread is the case where a harness could simply run the test on the caller's thread; the
    // id check inside the test rules that out.
    for (const char* threads : {"1", "2"}) {
        const auto result =
            run_in_process(generated.registry(), {.arguments = {"--test-threads", threads}});
        EXPECT_EQ(result.status, 0) << result.out;
    }
}

TEST(Worker, GetsTheStackSizeOfTheMinimumStackVariable) {
    const GeneratedRegistry generated({{"threads::has_a_stack_of_64_mib", &has_a_stack_of_64_mib}});
    const auto large = run_in_process(
        generated.registry(),
        {.arguments = {"--test-threads=1"}, .environment = {{"QUOR_MIN_STACK", "67108864"}}});
    EXPECT_EQ(large.status, 0) << large.out;
    // Without the variable the runtime's default applies, which is smaller.
    const auto default_size =
        run_in_process(generated.registry(), {.arguments = {"--test-threads=1"}});
    // The same function must fail here. That shows that the pass above came from the variable and
    // not from a default that was already large enough.
    EXPECT_EQ(default_size.status, 101);
}

// Tests that note when they start and how many of them run at once. Each waits, as on a latch,
// until as many tests as should run at once have been running together, so that they overlap as
// far as the thread count allows however slowly their threads are scheduled. Under a harness
// that ran fewer at once they would wait for ever: they give up after a while, and the count
// shows the fault.
struct Overlap {
    // Guards all the fields below while tests run.
    std::mutex mutex;
    std::condition_variable arrived;
    // Names in the order in which the tests took the lock, which is sure to be the order they were
    // started in only when one thread runs them.
    std::vector<std::string> started;
    // Set by the test before each run; the waiting functions compare most_at_once with it.
    int expected_at_once = 1;
    int running = 0;
    // The peak of running. It does not fall during a run, so a wait that it has ended stays ended.
    int most_at_once = 0;
};
Overlap overlap;

TestOutcome note_start_and_overlap() {
    std::unique_lock lock(overlap.mutex);
    overlap.started.push_back(quor_runtime::current_thread_name());
    // The increment comes first, so the test counts itself. With two threads the first test
    // records 1 and waits; the second records 2 and releases both.
    overlap.most_at_once = std::max(overlap.most_at_once, ++overlap.running);
    overlap.arrived.notify_all();
    // The condition looks at the peak and not at running, because a released test may lower
    // running before another one wakes. Once the peak is reached, later tests pass straight
    // through.
    overlap.arrived.wait_for(lock, std::chrono::seconds(10),
                             [] { return overlap.most_at_once >= overlap.expected_at_once; });
    // wait_for takes the lock again before it returns, also after a timeout, so this change is
    // still guarded.
    --overlap.running;
    return {};
}

TEST(Worker, RunsUpToTheThreadCountAtOnceStartedInRegistryOrder) {
    const GeneratedRegistry generated({{"overlap::a", &note_start_and_overlap},
                                       {"overlap::b", &note_start_and_overlap},
                                       {"overlap::c", &note_start_and_overlap},
                                       {"overlap::d", &note_start_and_overlap},
                                       {"overlap::e", &note_start_and_overlap}});
    // Nine threads reach only 5 at once, as there are five tests.
    for (const auto& [threads, most] : {std::pair{"1", 1}, std::pair{"2", 2}, std::pair{"9", 5}}) {
        {
            // running needs no reset: each test takes back its own increment before it returns, so
            // it is 0 between runs.
            const std::lock_guard lock(overlap.mutex);
            overlap.started.clear();
            overlap.expected_at_once = most;
            overlap.most_at_once = 0;
        }
        const auto result =
            run_in_process(generated.registry(), {.arguments = {"--test-threads", threads}});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(overlap.most_at_once, most) << threads << " threads";
        // With more threads, two tests started one after the other may reach the lock in either
        // order, so the names are compared for a single thread only.
        if (most == 1) {
            EXPECT_EQ(overlap.started,
                      (std::vector<std::string>{"overlap::a", "overlap::b", "overlap::c",
                                                "overlap::d", "overlap::e"}));
        }
    }
}

using quor_harness_testing::passing;

TEST(Worker, ATestWithoutAnEntryFunctionFails) {
    // The passing test comes second, so the compared report also covers what happens after the
    // broken one.
    const GeneratedRegistry generated({{"broken::no_function", nullptr}, {"broken::z", &passing}});
    const auto result = run_in_process(generated.registry(), {.arguments = {"--test-threads=1"}});
    // The run time differs from run to run, so it is masked before the report is compared with the
    // stored text.
    EXPECT_EQ(masked(result.out),
              quor_harness_testing::baseline("runner/a_test_without_an_entry_function_fails.txt",
                                             masked(result.out)));
}

class ThreadCountVariable : public testing::TestWithParam<std::string> {};

// This refusal reaches the caller as a TestAbort exception, whereas a registry out of order,
// further down, gives an error text and status 101.
TEST_P(ThreadCountVariable, ThatIsNotAPositiveIntegerAbortsTheCallingThread) {
    const GeneratedRegistry generated({{"a", &passing}});
    try {
        (void)run_in_process(generated.registry(),
                             {.arguments = {}, .environment = {{"QUOR_TEST_THREADS", GetParam()}}});
        ADD_FAILURE() << "the harness did not abort";
    } catch (const quor_runtime::TestAbort& abort) {
        EXPECT_EQ(abort.message(), "QUOR_TEST_THREADS is \"" + GetParam()
                                       + "\", but it should be a positive integer");
    }
}

// An empty value is refused and not treated as unset, and the space in " 3" is not trimmed. "0" is
// a number but not a positive one, and the last value does not fit in 64 bits.
INSTANTIATE_TEST_SUITE_P(Worker, ThreadCountVariable,
                         testing::Values("abc", "0", "", "-2", " 3", "99999999999999999999"));

TEST(Worker, AMinimumStackThatIsNotANumberAbortsTheCallingThread) {
    const GeneratedRegistry generated({{"a", &passing}});
    // The value is a plain count of bytes: "8M" is refused for its unit, and an empty value does
    // not fall back to the default.
    for (const std::string value : {"8M", "", "-1"}) {
        try {
            (void)run_in_process(generated.registry(),
                                 {.arguments = {}, .environment = {{"QUOR_MIN_STACK", value}}});
            ADD_FAILURE() << "the harness did not abort for " << value;
        } catch (const quor_runtime::TestAbort& abort) {
            EXPECT_EQ(abort.message(),
                      "QUOR_MIN_STACK is \"" + value + "\", but it should be a number of bytes");
        }
    }
}

// "abc" aborts the run whenever it is read, as shown above, so status 0 proves that it was not. A
// count on the command line replaces the variable, and a list starts no tests.
TEST(Worker, TheThreadCountVariableIsNotReadWhenNotNeeded) {
    const GeneratedRegistry generated({{"a", &passing}});
    for (const auto& arguments :
         {std::vector<std::string>{"--test-threads", "2"}, std::vector<std::string>{"--list"}}) {
        const auto result =
            run_in_process(generated.registry(),
                           {.arguments = arguments, .environment = {{"QUOR_TEST_THREADS", "abc"}}});
        EXPECT_EQ(result.status, 0);
    }
}

TEST(Worker, ThreadCountFallsBackToTheVariableThenTheProcessors) {
    EXPECT_EQ(quor_harness::resolve_thread_count(3, quor_harness::Environment::of({})), 3u);
    EXPECT_EQ(quor_harness::resolve_thread_count(
                  std::nullopt, quor_harness::Environment::of({{"QUOR_TEST_THREADS", "5"}})),
              5u);
    // A malformed variable gives no count at all; it does not fall through to the number of
    // processors.
    EXPECT_FALSE(quor_harness::resolve_thread_count(
        std::nullopt, quor_harness::Environment::of({{"QUOR_TEST_THREADS", "0"}})));
    // When the number of processors cannot be found, the expected count is 1.
    const std::size_t processors = quor_harness::available_processors().value_or(1);
    EXPECT_GE(processors, 1u);
    EXPECT_EQ(quor_harness::resolve_thread_count(std::nullopt, quor_harness::Environment::of({})),
              processors);
}

TEST(Registry, ExactFiltersFindWholeNamesInByteOrder) {
    // "a" < "a::b" < "ab" < "b" < "é" byte by byte (0xC3 sorts after every ASCII byte).
    const GeneratedRegistry generated({{"a", &passing},
                                       {"a::b", &passing},
                                       {"ab", &passing},
                                       {"b", &passing},
                                       {"\xC3\xA9", &passing}});
    // Takes the arguments by value, so that --list is added to a copy.
    const auto list = [&](std::vector<std::string> arguments) {
        arguments.push_back("--list");
        return run_in_process(generated.registry(), {.arguments = arguments}).out;
    };
    EXPECT_EQ(list({"--exact", "a"}), "a: test\n\n1 test, 0 benchmarks\n");
    // The filters are given in another order, but the list keeps that of the registry.
    EXPECT_EQ(list({"--exact", "\xC3\xA9", "ab", "a::b"}),
              "a::b: test\nab: test\n\xC3\xA9: test\n\n3 tests, 0 benchmarks\n");
    // Without --exact a filter matches any part of a name, so "a" also finds "a::b" and "ab" but
    // not "b".
    EXPECT_EQ(list({"a"}), "a: test\na::b: test\nab: test\n\n3 tests, 0 benchmarks\n");
    // "a:" is only the beginning of "a::b", so the exact search finds nothing. An empty list
    // prints its count without the blank line before it.
    EXPECT_EQ(list({"--exact", "a:"}), "0 tests, 0 benchmarks\n");
}

TEST(Registry, OutOfOrderIsRefused) {
    // The second pair is wrong only by unsigned bytes: 0xC3 is above "z" (0x7A). A comparison of
    // signed characters would see a negative number and accept the order.
    for (const auto& names :
         {std::vector<std::string>{"b", "a"}, std::vector<std::string>{"\xC3\xA9", "z"}}) {
        std::vector<quor_harness_testing::GeneratedTest> tests;
        for (const auto& name : names) {
            tests.push_back({name, &passing});
        }
        const GeneratedRegistry generated(std::move(tests));
        const auto result = run_in_process(generated.registry(), {.arguments = {"--list"}});
        EXPECT_EQ(result.err, "error: the test registry is not in byte-wise order of test names\n");
        EXPECT_EQ(result.status, 101);
    }
}

// Equal neighbours get an error of their own, not the one about order. Both positions read the
// same because generated tests all carry the same one.
TEST(Registry, TwoTestsOfOneNameAreRefusedWithTheirPositions) {
    const GeneratedRegistry generated({{"a", &passing}, {"a", &passing}, {"b", &passing}});
    const auto result = run_in_process(generated.registry(), {.arguments = {"--list"}});
    EXPECT_EQ(result.err,
              "error: two tests are named a, at "
              "components/quor-harness/tests/generated_registry.cpp:0:0 and at "
              "components/quor-harness/tests/generated_registry.cpp:0:0\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 101);
}

}  // namespace
