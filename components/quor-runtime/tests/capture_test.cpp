/*
 * Exercises output capture together with the threads that `spawn` starts. A ScopedCapture sets the
 * sink for its own thread, `spawn` hands that sink to the new thread, and `join` tells whether a
 * failed check ended it. The tests read shared results after a join, which is what makes the
 * thread's writes visible to them.
 */
#include "quor/runtime/capture.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "quor/runtime/failure.hpp"
#include "quor/runtime/print.hpp"
#include "quor/runtime/thread.hpp"

namespace quor_runtime {
namespace {

// Each sink gets what is printed while its scope is the innermost: "a" and "c" go to the outer
// one, "b-1" to the inner one.
TEST(Capture, PrintingGoesToTheInstalledSinkAndNestsBack) {
    auto outer = std::make_shared<CaptureBuffer>();
    auto inner = std::make_shared<CaptureBuffer>();
    {
        const ScopedCapture outer_capture(outer);
        EXPECT_TRUE(print_stdout("a"));
        {
            const ScopedCapture inner_capture(inner);
            print_err("{}-{}", "b", 1);
        }
        print_out("{}", "c");
    }
    EXPECT_EQ(outer->contents(), "ac");
    EXPECT_EQ(inner->contents(), "b-1");
    EXPECT_EQ(current_capture(), nullptr);
}

TEST(Capture, StartedThreadsInheritTheStartersSink) {
    auto sink = std::make_shared<CaptureBuffer>();
    const ScopedCapture capture(sink);
    auto child = spawn([] {
        print_stdout("from child;");
        // The handle is destroyed when the child's body ends, which joins the grandchild. So both
        // texts are in the sink, in this order, once the child is joined.
        auto grandchild = spawn([] { print_stderr("from grandchild;"); });
    });
    child.join();
    EXPECT_EQ(sink->contents(), "from child;from grandchild;");
}

TEST(Threads, NamesAndStackSizeAreApplied) {
    std::string name;
    // Room for the 15 bytes the kernel keeps and the terminating null.
    std::string kernel_name(16, '\0');
    std::size_t stack_size = 0;
    auto thread = spawn(
        [&] {
            name = current_thread_name();
            pthread_getname_np(pthread_self(), kernel_name.data(), kernel_name.size());
            pthread_attr_t attributes;
            pthread_getattr_np(pthread_self(), &attributes);
            pthread_attr_getstacksize(&attributes, &stack_size);
            pthread_attr_destroy(&attributes);
        },
        {.name = "tests::a_name_longer_than_the_kernel_keeps", .stack_size = 4u << 20});
    thread.join();
    EXPECT_EQ(name, "tests::a_name_longer_than_the_kernel_keeps");
    // The first 15 characters of the full name, which the runtime itself keeps uncut.
    EXPECT_STREQ(kernel_name.c_str(), "tests::a_name_l");
    // A lower bound, as the system may give a thread more than it asked for.
    EXPECT_GE(stack_size, 4u << 20);
}

}  // namespace
}  // namespace quor_runtime

namespace quor_runtime {
namespace {

TEST(Threads, AFailedCheckEndsOnlyItsThreadAndJoinTellsIt) {
    auto sink = std::make_shared<CaptureBuffer>();
    const ScopedCapture capture(sink);
    auto failing = spawn([] { fail("the child gave up"); }, {.name = "child"});
    auto finishing = spawn([] { print_stdout("done;"); });
    EXPECT_FALSE(failing.join());
    EXPECT_TRUE(finishing.join());
    // The first join released the thread's state, and a handle without state answers true.
    EXPECT_TRUE(failing.join()) << "a joined thread has nothing more to tell";
    EXPECT_NE(sink->contents().find("thread 'child' ("), std::string::npos) << sink->contents();
    EXPECT_NE(sink->contents().find("the child gave up\n"), std::string::npos);
}

TEST(Threads, ATimedJoinGivesUpAtItsDeadlineAndLeavesTheThreadJoinable) {
    std::atomic<bool> release = false;
    auto waiting = spawn([&] {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Taken before the call, so that the check below can tell that the join did not give up early.
    const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    EXPECT_EQ(waiting.join_until(soon), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now(), soon);
    release = true;
    // The minute is only an upper bound; the join returns as soon as the thread ends.
    EXPECT_EQ(waiting.join_until(std::chrono::steady_clock::now() + std::chrono::minutes(1)), true);

    auto sink = std::make_shared<CaptureBuffer>();
    const ScopedCapture capture(sink);
    auto failing = spawn([] { fail("the child gave up"); }, {.name = "child"});
    // The clock's epoch has passed, so each call below only tries to join and does not wait.
    const auto past = std::chrono::steady_clock::time_point{};
    std::optional<bool> joined;
    // The loop tests whether the optional holds a value, not the bool inside it, so a joined
    // `false` ends it too.
    while (!(joined = failing.join_until(past))) {
        std::this_thread::yield();
    }
    EXPECT_EQ(joined, false) << "an ended thread is joined even when the deadline has passed";
    EXPECT_EQ(failing.join_until(past), true) << "a joined thread has nothing more to tell";
}

TEST(Threads, AThreadRunsOnTheStackItIsGiven) {
    // Room for a sanitizer's large thread-local storage too.
    constexpr std::size_t size = std::size_t{4} << 20;
    // Declared outside the loop, since the memory must stay mapped until the thread on it is
    // joined.
    const ThreadStack stack(size);
    ASSERT_GE(stack.memory().size(), size);
    EXPECT_EQ(stack.memory().size() % static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), 0u);
    for (int run = 0; run < 2; ++run) {  // the same memory, one thread after another
        const std::byte* local = nullptr;
        auto thread = spawn(
            [&local] {
                const std::byte here{};
                // The address is only compared after the thread has ended, not read through.
                local = &here;
            },
            {.stack = stack.memory()});
        ASSERT_TRUE(thread.join());
        EXPECT_GE(local, stack.memory().data());
        EXPECT_LT(local, stack.memory().data() + stack.memory().size());
    }

    // One byte is raised to PTHREAD_STACK_MIN and then rounded up to whole pages.
    ThreadStack tiny(1);
    EXPECT_GE(tiny.memory().size(), static_cast<std::size_t>(PTHREAD_STACK_MIN));
    const ThreadStack moved(std::move(tiny));
    // The move empties its source, so that only one of the two objects unmaps the memory.
    EXPECT_TRUE(tiny.memory().empty());
    EXPECT_FALSE(moved.memory().empty());
}

}  // namespace
}  // namespace quor_runtime
