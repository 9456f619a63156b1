/*
 * Keeps the stacks and signal stacks of worker threads, and maps new ones only when no free one is
 * left. owned_ holds the mappings while free_ holds mere views of them, so a memory in use is
 * found in owned_ alone.
 */
#include "run/stack_pool.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace quor_harness {

WorkerMemoryPool::WorkerMemoryPool(std::size_t stack_size)
    : stack_size_(stack_size), signal_stack_size_(quor_runtime::signal_stack_size()) {}

WorkerMemory WorkerMemoryPool::take() {
    if (free_.empty()) {
        OwnedWorkerMemory owned{quor_runtime::ThreadStack(stack_size_),
                                std::make_unique<std::byte[]>(signal_stack_size_)};
        const WorkerMemory memory{owned.stack.memory(),
                                  {owned.signal_stack.get(), signal_stack_size_}};
        owned_.push_back(std::move(owned));
        return memory;
    }
    // The memory given back last goes out first.
    const WorkerMemory memory = free_.back();
    free_.pop_back();
    return memory;
}

void WorkerMemoryPool::give_back(const WorkerMemory& memory) {
    free_.push_back(memory);
}

// The start address of the stack identifies the mapping, so `memory` must be one this pool handed
// out and still owns.
OwnedWorkerMemory WorkerMemoryPool::release(const WorkerMemory& memory) {
    const auto found = std::ranges::find(
        owned_, memory.stack.data(), [](const auto& owned) { return owned.stack.memory().data(); });
    assert(found != owned_.end());
    OwnedWorkerMemory released = std::move(*found);
    owned_.erase(found);
    return released;
}

}  // namespace quor_harness
