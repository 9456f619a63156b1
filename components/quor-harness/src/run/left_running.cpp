#include "run/left_running.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace quor_harness {
namespace {

struct LeftRunning {
    quor_runtime::Thread thread;
    OwnedWorkerMemory memory;
};

struct LeftRunningThreads {
    std::mutex mutex;
    std::vector<LeftRunning> threads;
};

}  // namespace

void leave_running(quor_runtime::Thread thread, OwnedWorkerMemory memory) {
    // Never destroyed: destroying a Thread joins it, and its stack must outlive it.
    static auto* const left = new LeftRunningThreads;
    const std::lock_guard lock(left->mutex);
    left->threads.push_back({std::move(thread), std::move(memory)});
}

}  // namespace quor_harness
