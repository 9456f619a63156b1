#pragma once
// What the runtime keeps for each thread, in one place: plain data, so that a new thread
// registers no destructor and allocates nothing for it, and a signal handler may read it.

#include <cstddef>
#include <string_view>

namespace quor_runtime {

class CaptureBuffer;
class ContextScope;
class TestContext;

struct ThreadState {
    // The thread's full name (set_current_thread_name); empty until it is named.
    std::string_view name;
    // Where the thread's output goes (ScopedCapture); null when it is not captured. The scope
    // that installed it keeps it alive.
    CaptureBuffer* capture = nullptr;
    // The innermost context scope open on the thread (QUOR_CONTEXT), and whether the thread is
    // rendering its scopes: a check failing inside a formatter then reports without them.
    const ContextScope* innermost_context = nullptr;
    bool rendering_context = false;
    // A QuietFailures lives on the thread.
    bool quiet_failures = false;
    // The test the thread belongs to: the one it runs, or the one whose thread started it
    // (spawn). A crash of the thread, and an exit it asks for, is reported under this name.
    std::string_view test_name;
    // The context of the test that the thread runs itself; null on any other thread.
    TestContext* test = nullptr;
};

// The calling thread's.
extern constinit thread_local ThreadState current_thread;

}  // namespace quor_runtime
