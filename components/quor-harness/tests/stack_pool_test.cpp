// The worker threads' memory: reused from test to test, and kept for good for a thread that will
// never be joined.

#include "run/stack_pool.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "quor/runtime/thread.hpp"

namespace {

using quor_harness::WorkerMemory;
using quor_harness::WorkerMemoryPool;

// Room enough for a sanitizer's thread-local storage.
const std::size_t stack_size = quor_runtime::default_stack_size();

// The range is half open: the address one past the last byte is outside.
bool contains(std::span<const std::byte> memory, const void* address) {
    const auto* byte = static_cast<const std::byte*>(address);
    return byte >= memory.data() && byte < memory.data() + memory.size();
}

TEST(StackPool, MapsMemoryOnlyWhenNoneIsFree) {
    WorkerMemoryPool pool(stack_size);
    const WorkerMemory first = pool.take();
    const WorkerMemory second = pool.take();
    EXPECT_NE(first.stack.data(), second.stack.data());
    EXPECT_NE(first.signal_stack.data(), second.signal_stack.data());
    // The stack may be larger than asked for, while the signal stack has exactly the runtime's
    // size.
    for (const WorkerMemory& memory : {first, second}) {
        EXPECT_GE(memory.stack.size(), stack_size);
        EXPECT_EQ(memory.signal_stack.size(), quor_runtime::signal_stack_size());
    }
    EXPECT_EQ(pool.free_count(), 0u);

    // `first` is still taken, so the free list holds just `second`. The next `take` must return
    // that same pair, stack and signal stack together, and not map a third.
    pool.give_back(second);
    EXPECT_EQ(pool.free_count(), 1u);
    const WorkerMemory again = pool.take();
    EXPECT_EQ(again.stack.data(), second.stack.data());
    EXPECT_EQ(again.signal_stack.data(), second.signal_stack.data());
    EXPECT_EQ(pool.free_count(), 0u);
}

TEST(StackPool, AThreadRunsOnTheMemoryTakenAndTheNextOneOnTheSame) {
    WorkerMemoryPool pool(stack_size);
    const WorkerMemory memory = pool.take();
    // Stays empty if the thread's body does not run. The address is kept as an integer because
    // `mark` is gone by the time it is checked.
    std::optional<std::uintptr_t> local_address;
    auto thread = quor_runtime::spawn(
        [&] {
            volatile std::byte mark{0x5a};
            local_address = reinterpret_cast<std::uintptr_t>(&mark);
        },
        {.stack = memory.stack, .signal_stack = memory.signal_stack});
    // The join comes before the address is read and before the memory is given back: until then
    // the thread may still write the one and stand on the other.
    ASSERT_TRUE(thread.join());
    ASSERT_TRUE(local_address);
    EXPECT_TRUE(contains(memory.stack, reinterpret_cast<const void*>(*local_address)));

    pool.give_back(memory);
    const WorkerMemory reused = pool.take();
    EXPECT_EQ(reused.stack.data(), memory.stack.data());
}

TEST(StackPool, ReleasedMemoryIsNeverHandedOutAgainAndOutlivesThePool) {
    // Declared outside the block so that it is destroyed after the pool; it holds the released
    // memory from `release` on.
    std::optional<quor_harness::OwnedWorkerMemory> kept;
    // A plain view of the same memory, usable after the block only because `kept` still holds it.
    WorkerMemory released_memory;
    {
        WorkerMemoryPool pool(stack_size);
        released_memory = pool.take();
        const WorkerMemory other = pool.take();
        kept.emplace(pool.release(released_memory));
        EXPECT_EQ(kept->stack.memory().data(), released_memory.stack.data());
        EXPECT_EQ(kept->signal_stack.get(), released_memory.signal_stack.data());
        pool.give_back(other);
        EXPECT_EQ(pool.free_count(), 1u);
        // `other` is the one free entry, so three rounds of taking and giving back would show the
        // released stack if it had stayed in the pool's list.
        for (int i = 0; i < 3; ++i) {
            const WorkerMemory taken = pool.take();
            EXPECT_NE(taken.stack.data(), released_memory.stack.data());
            pool.give_back(taken);
        }
    }
    // Still mapped, and writable, after the pool is gone.
    released_memory.stack.back() = std::byte{1};
    released_memory.signal_stack.front() = std::byte{2};
    EXPECT_EQ(released_memory.stack.back(), std::byte{1});
}

}  // namespace
