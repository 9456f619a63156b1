#pragma once
// The fork server's own process, and what it and the harness say to each other.
//
// The harness asks for a test's process with one message on the server's socket (a
// SOCK_SEQPACKET socket pair, so each message arrives whole): four bytes, '1' or '0', that say
// whether the process gets a descriptor as its 0, 1, 2 and report descriptor or has it closed;
// then the assignments to add to the environment, "NAME=value" each followed by a zero byte; and
// with it (SCM_RIGHTS) the request's own channel, then each descriptor that the process gets, in
// that order. The server forks the process, which puts the
// assignments in its environment and runs as a test's process started afresh runs
// (run_as_child_if_asked), and keeps it with its pidfd. On the channel the harness may ask, with
// any byte, or by closing its end, that the process be killed; the server tells, with an
// EndMessage, that it forked the process, then once more when the process has ended and it has
// reaped it (or only once, when it could not fork). A channel that closes without the first
// message is a request that the server never served: it ended before.
//
// The server alone waits for the processes it forks, and signals one only through its pidfd
// and only while it has not reaped it: a kill never reaches another process that took over its
// process id. It ends when the harness closes its end of the socket (killing and reaping the
// processes it still has), and by SIGKILL when the harness's thread that forked it ends.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "quor/harness/internal/start_process.hpp"
#include "quor/harness/registry.hpp"

namespace quor_harness {

// The descriptors that a request may carry, in this order.
enum class RequestDescriptor : std::size_t { Channel, Input, Output, Error, Report, Count };
inline constexpr std::size_t request_descriptor_count =
    static_cast<std::size_t>(RequestDescriptor::Count);
// The flags that open a request's bytes: one per descriptor after the channel.
inline constexpr std::size_t request_flag_count = request_descriptor_count - 1;

// The most bytes that a request carries.
inline constexpr std::size_t request_assignments_limit = 64 * 1024;

// What the server tells on a request's channel.
struct EndMessage {
    enum class Kind : std::int32_t { Ended = 1, NotForked = 2, Forked = 3 };
    Kind kind;
    // Ended: the process's wait status; NotForked: the error number of fork; Forked: its
    // process id.
    std::int32_t value;
};

// Runs the server in the process just forked from the harness (pid `harness`), serving the
// requests of `requests` with the tests of `registry`. Never returns.
[[noreturn]] void serve_forks(Registry registry, FileDescriptor requests, pid_t harness);

}  // namespace quor_harness
