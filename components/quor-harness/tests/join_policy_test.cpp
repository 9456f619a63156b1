// When the runner joins an ended test's thread and how it waits; the completion queue that the
// workers hand their results over by, and a test that the runner gives up.

#include "run/join_policy.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "run/completion_queue.hpp"

namespace {

using namespace std::chrono_literals;
using quor_harness::CompletedTest;
using quor_harness::CompletionQueue;
using quor_harness::JoinTime;
using quor_harness::Wait;

// Checks the two choosing functions by value, then drives a CompletionQueue directly, with no
// runner in between. The first three queue tests work on the test's own thread, so they pop
// without a deadline after a result has been handed over; where nothing may come, a deadline 1 ms
// ahead ends the wait. The last test adds a worker thread and checks who owns the queue instead of
// what it holds.
TEST(JoinPolicy, OnlyABusyTestAmongSeveralThreadsIsJoinedAtOnce) {
    // The bound belongs to the busy side: with two threads 99'999 ns still puts the join off, 100
    // us does not. With one thread even 10 s changes nothing.
    const struct {
        std::size_t threads;
        std::chrono::nanoseconds ran_for;
        JoinTime expected;
    } cases[] = {
        {1, 0ns, JoinTime::AfterStartingTheNext},
        {1, 10s, JoinTime::AfterStartingTheNext},
        {2, 99'999ns, JoinTime::AfterStartingTheNext},
        {2, 100us, JoinTime::AtOnce},
        {8, 3ms, JoinTime::AtOnce},
        {8, 5us, JoinTime::AfterStartingTheNext},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quor_harness::when_to_join(c.threads, c.ran_for), c.expected)
            << c.threads << " threads, " << c.ran_for.count() << " ns";
    }
}

TEST(JoinPolicy, TheOnlyRunningTestIsWaitedForByItsThread) {
    EXPECT_EQ(quor_harness::how_to_wait(1), Wait::JoinTheOnlyThread);
    EXPECT_EQ(quor_harness::how_to_wait(2), Wait::TakeTheNextResult);
    EXPECT_EQ(quor_harness::how_to_wait(16), Wait::TakeTheNextResult);
}

CompletedTest passed_test(std::string output) {
    return CompletedTest{nullptr, quor_harness::Passed{}, std::move(output), 1ms};
}

TEST(CompletionQueue, HandsResultsOverInTheOrderTheyCame) {
    CompletionQueue queue(2);
    queue.hand_over(7, passed_test("seven"));
    queue.hand_over(3, passed_test("three"));
    const auto first = queue.pop_until(std::nullopt);
    const auto second = queue.pop_until(std::nullopt);
    // Fatal, because both optionals are dereferenced below. Position 7 came first and so leaves
    // before 3.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->position, 7u);
    EXPECT_EQ(first->test.output, "seven");
    EXPECT_EQ(second->position, 3u);
    EXPECT_EQ(second->test.output, "three");
    EXPECT_FALSE(queue.pop_until(CompletionQueue::Clock::now() + 1ms));
}

TEST(CompletionQueue, DropsWhatATestGivenUpHandsOverLater) {
    CompletionQueue queue(1);
    EXPECT_TRUE(queue.give_up(4));
    queue.hand_over(4, passed_test("late"));
    EXPECT_FALSE(queue.pop_until(CompletionQueue::Clock::now() + 1ms));
    // It took no room: the one place is there for another test.
    queue.hand_over(5, passed_test("five"));
    const auto next = queue.pop_until(std::nullopt);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->position, 5u);
}

TEST(CompletionQueue, ATestWhoseResultCameFirstIsNotGivenUp) {
    CompletionQueue queue(1);
    queue.hand_over(4, passed_test("in time"));
    EXPECT_FALSE(queue.give_up(4));
    const auto next = queue.pop_until(std::nullopt);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->test.output, "in time");
}

TEST(CompletionQueue, LivesAsLongAsAWorkerThatHoldsIt) {
    auto queue = std::make_shared<CompletionQueue>(1);
    EXPECT_TRUE(queue->give_up(0));
    // The closure copies the shared_ptr, so the queue outlives the reset below; the sleep gives
    // that reset time to come first.
    std::thread worker([queue] {
        std::this_thread::sleep_for(20ms);
        queue->hand_over(0, passed_test("after the runner went"));
    });
    // A weak_ptr does not keep the queue alive, so it expires once the worker has ended and its
    // copy is gone.
    const std::weak_ptr<CompletionQueue> watched = queue;
    queue.reset();
    worker.join();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
