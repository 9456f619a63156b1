// The running tests as the line of an abrupt end reads them: each mark counted until it ends or
// is moved over, every mark counted beyond the reader's room, whole names read while other
// threads mark tests and end them, and a test context's test counted while the context is open.

#include "quor/runtime/running_tests.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quor/runtime/test_context.hpp"
#include "quor/runtime/thread.hpp"

namespace quor_runtime {
namespace {

std::vector<std::string_view> sorted_running_tests() {
    std::array<std::string_view, 16> room{};
    const std::size_t count = std::min(running_tests(room), room.size());
    std::vector<std::string_view> names(room.begin(), room.begin() + count);
    std::ranges::sort(names);
    return names;
}

TEST(RunningTests, CountsEachMarkUntilItEndsOrIsMovedOver) {
    EXPECT_EQ(sorted_running_tests(), std::vector<std::string_view>{});
    std::optional<RunningTestMark> first(std::in_place, "tests::first");
    {
        const RunningTestMark second("tests::second");
        EXPECT_EQ(sorted_running_tests(),
                  (std::vector<std::string_view>{"tests::first", "tests::second"}));
    }
    EXPECT_EQ(sorted_running_tests(), std::vector<std::string_view>{"tests::first"});
    RunningTestMark moved(std::move(*first));
    first.reset();
    EXPECT_EQ(sorted_running_tests(), std::vector<std::string_view>{"tests::first"});
    moved = RunningTestMark("tests::third");
    EXPECT_EQ(sorted_running_tests(), std::vector<std::string_view>{"tests::third"});
}

TEST(RunningTests, CountsEveryMarkBeyondTheReadersRoom) {
    std::vector<RunningTestMark> marks;
    for (int i = 0; i < 5; ++i) {
        marks.emplace_back("tests::many");
    }
    std::array<std::string_view, 2> room{};
    EXPECT_EQ(running_tests(room), 5u);
    EXPECT_EQ(room[0], "tests::many");
    EXPECT_EQ(room[1], "tests::many");
    EXPECT_EQ(running_tests({}), 5u);
}

TEST(RunningTests, ReadsWholeNamesWhileOtherThreadsMarkAndEnd) {
    // Names of different lengths at different addresses: half of one and half of another would
    // be none of them.
    constexpr std::array<std::string_view, 3> names{"a::short", "a::rather_longer_name",
                                                    "a::the_longest_name_of_the_three"};
    std::atomic<bool> stop{false};
    std::vector<std::thread> markers;
    for (const std::string_view name : names) {
        markers.emplace_back([&stop, name] {
            while (!stop) {
                const RunningTestMark mark(name);
            }
        });
    }
    for (int read = 0; read < 20000; ++read) {
        std::array<std::string_view, 8> room{};
        const std::size_t count = std::min(running_tests(room), room.size());
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_NE(std::ranges::find(names, room[i]), names.end()) << room[i];
            ASSERT_EQ(room[i].data(), std::ranges::find(names, room[i])->data());
        }
    }
    stop = true;
    for (std::thread& marker : markers) {
        marker.join();
    }
    EXPECT_EQ(running_tests({}), 0u);
}

TEST(RunningTests, ATestContextCountsItsTestAndNamesTheThreadsTestWhileItIsOpen) {
    EXPECT_EQ(current_test_context(), nullptr);
    EXPECT_EQ(test_of_this_thread(), "");
    {
        const TestContext outer("tests::outer");
        EXPECT_EQ(current_test_context(), &outer);
        {
            const TestContext inner("tests::inner");
            EXPECT_EQ(current_test_context(), &inner);
            EXPECT_EQ(test_of_this_thread(), "tests::inner");
            EXPECT_EQ(sorted_running_tests(),
                      (std::vector<std::string_view>{"tests::inner", "tests::outer"}));
        }
        EXPECT_EQ(current_test_context(), &outer);
        EXPECT_EQ(test_of_this_thread(), "tests::outer");
        // A thread that the test starts belongs to the test, but runs no context of its own.
        std::string_view started_test;
        const TestContext* started_context = &outer;
        (void)spawn([&] {
            started_test = test_of_this_thread();
            started_context = current_test_context();
        }).join();
        EXPECT_EQ(started_test, "tests::outer");
        EXPECT_EQ(started_context, nullptr);
    }
    EXPECT_EQ(current_test_context(), nullptr);
    EXPECT_EQ(test_of_this_thread(), "");
    EXPECT_EQ(sorted_running_tests(), std::vector<std::string_view>{});
}

}  // namespace
}  // namespace quor_runtime
