#pragma once
// The fork server: with tests in processes of their own, a process forked from the harness at
// the start of its entry, while the process runs no thread of the harness's own and no test has
// run, that forks one process per test on request. A test's process then costs a fork of a
// small, single-threaded process instead of a start of the program: its dynamic linking, its
// static initialisation, the harness's settings. The server never runs test code itself; each
// process it forks is in the state that a process started afresh is in when it reads the child
// protocol's instructions, and runs the test exactly as one (child_protocol.hpp, isolation.hpp),
// so that the report is the same either way. How the two talk: fork_server_process.hpp.
//
// A fork copies one thread. It is safe when no other thread holds, at that moment, a lock that
// the forked process needs (of malloc, of stdio, of a library). The check at start counts the
// process's threads (/proc/self/status) in the harness just after it has forked the server,
// that is, after every fork handler has run:
// - the main thread alone: safe;
// - threads of a library whose fork handlers stop them before a fork and start them again when
//   next needed (OpenBLAS, as Debian ships it, starts a worker when it loads and stops its pool
//   this way): they are gone by then, and the fork is safe;
// - under ThreadSanitizer, one more thread, its runtime's own, which its fork handling makes
//   safe;
// - any other thread still running (one the program started before the harness, a library's
//   that no fork handler stops): not safe. The server is killed before it has served, and the
//   harness starts each test's process afresh, as it does without the server.
// The server is not started either when the threads cannot be counted, or when the system gives
// no descriptor for a process (pidfd_open: Linux before 5.3, or a sandbox that forbids it).
// A thread that ends at the very moment of the fork escapes the count.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "process/watch.hpp"
#include "quor/harness/internal/start_process.hpp"
#include "quor/harness/registry.hpp"

namespace quor_harness {

// Starts the fork server for `registry`, unless the check at start finds that a fork cannot be
// made safe here: then no server runs, and the reason comes back, for the line that says so. On
// the main thread, before the harness starts any thread of its own; once.
[[nodiscard]] std::optional<std::string> start_fork_server(Registry registry);

// Has the server end, if one runs, and waits for it: its processes' CPU time then counts among
// this process's children's. Once no test's process is asked for any more.
void stop_fork_server();

// A test's process that the server forked, as the harness sees it: its end as the server tells
// it (ProcessEnded; NeverStarted, when the server could not fork; LostSight, when the server
// ended before the process did, or before it forked it).
class ForkedProcess final : public WatchedProcess {
public:
    explicit ForkedProcess(FileDescriptor channel) : channel_(std::move(channel)) {}

    // Readable when the server has something to tell: that it forked the process, how the
    // process ended.
    [[nodiscard]] int end_descriptor() const override { return channel_.get(); }
    [[nodiscard]] std::optional<ProcessEnd> end_if_over() override;
    [[nodiscard]] ProcessEnd wait_for_end() override;
    // Has the server kill the process, unless it has ended already.
    void kill() override;

private:
    FileDescriptor channel_;
    bool forked_ = false;  // the server said that it forked the process
};

// The descriptors that a test's process gets as 0, 1, 2 and its report descriptor.
struct TestProcessDescriptors {
    int input;
    int output;
    int error;
    int report;
};

// A process forked by the server that runs with `assignments` ("NAME=value" each, the child
// protocol's instructions) in place of the instruction variables of the environment that the
// program had when the harness started, and with `descriptors`. Nothing when no server runs (or
// it has gone); the error number when the request could not be made. Safe to call from several
// threads at once.
[[nodiscard]] std::optional<std::expected<ForkedProcess, int>> fork_test_process(
    std::span<const std::string> assignments, const TestProcessDescriptors& descriptors);

}  // namespace quor_harness
