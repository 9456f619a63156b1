#pragma once
// The memory the runner's worker threads run on: a stack and an alternate signal stack per
// thread, reused from one test to the next.
//
// Why reuse: a stack of the system's is handed back when its thread ends (glibc advises the
// kernel that its pages are free, a system call, and each page then faults in again for the
// next thread), whereas a reused stack keeps the pages its earlier tests touched. Measured on
// bench/harness_overhead_bench.cpp under strace -f -c: the bare loop of threads (bare_threads/1)
// makes 1.00 madvise call per thread, the harness (harness_trivial/1) none.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "quor/runtime/thread.hpp"

namespace quor_harness {

// The memory one worker thread runs on, owned by the pool that handed it out.
struct WorkerMemory {
    std::span<std::byte> stack;
    std::span<std::byte> signal_stack;
};

// The mappings behind a WorkerMemory, for a thread that must keep them after its pool is gone.
struct OwnedWorkerMemory {
    quor_runtime::ThreadStack stack;
    std::unique_ptr<std::byte[]> signal_stack;
};

class WorkerMemoryPool {
public:
    // Stacks of `stack_size` usable bytes, signal stacks of the runtime's size.
    explicit WorkerMemoryPool(std::size_t stack_size);

    // Memory that no thread runs on: given back earlier, or mapped now. Throws
    // std::system_error when no more memory can be mapped.
    [[nodiscard]] WorkerMemory take();
    // Once the thread that ran on `memory` has been joined.
    void give_back(const WorkerMemory& memory);
    // For a thread that will not be joined: the pool gives up `memory` for good, never to hand
    // it out again nor to unmap it, and the caller keeps it for as long as the thread may run.
    [[nodiscard]] OwnedWorkerMemory release(const WorkerMemory& memory);

    // How many memories are free to be taken without mapping more.
    [[nodiscard]] std::size_t free_count() const { return free_.size(); }

private:
    std::size_t stack_size_;
    std::size_t signal_stack_size_;
    std::vector<OwnedWorkerMemory> owned_;
    std::vector<WorkerMemory> free_;
};

}  // namespace quor_harness
