#pragma once
// A process that this one waits for, and what it hands back: its output and its record read
// from their pipes as they fill, its deadline kept, how it ended, and the line that says so when
// that end is a failure of what it ran. One way for a test's own process, started afresh or
// forked by the fork server, and for a property's case forked for it.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quor/harness/internal/start_process.hpp"
#include "quor/harness/registry.hpp"

namespace quor_harness {

// pidfd_open(2) and pidfd_send_signal(2), called as system calls: the C library's header of
// these (glibc 2.36) declares them without C linkage. -1 and errno on failure.
[[nodiscard]] int open_pidfd(pid_t pid);
int signal_through_pidfd(int pidfd, int signal_number);

// In a process just forked from `parent`: has it killed (SIGKILL) when the thread of `parent`
// that forked it ends, and so whenever `parent` ends, however it ends; for a process that the
// thread waits for until it has ended. False when `parent` ended before it could be asked.
// Async-signal-safe.
[[nodiscard]] bool ends_with_parent(pid_t parent) noexcept;

// The process ended, and was reaped; its wait status.
struct ProcessEnded {
    int wait_status;
};
// Whoever was to start the process could not; the error number.
struct NeverStarted {
    int error;
};
// Whoever watched the process for this one (the fork server) ended before the process did; or
// before it had started it, when `started` is false.
struct LostSight {
    bool started = true;
};
using ProcessEnd = std::variant<ProcessEnded, NeverStarted, LostSight>;

// A process that this one waits for, from one thread.
class WatchedProcess {
public:
    // Readable when there is news of the process; -1 when its end is looked for now and then
    // instead.
    [[nodiscard]] virtual int end_descriptor() const = 0;
    // How the process ended; nothing while it runs.
    [[nodiscard]] virtual std::optional<ProcessEnd> end_if_over() = 0;
    // Waits for the process to end.
    [[nodiscard]] virtual ProcessEnd wait_for_end() = 0;
    // Kills the process, unless it has ended.
    virtual void kill() = 0;

protected:
    WatchedProcess() = default;
    WatchedProcess(const WatchedProcess&) = default;
    WatchedProcess(WatchedProcess&&) = default;
    WatchedProcess& operator=(const WatchedProcess&) = default;
    WatchedProcess& operator=(WatchedProcess&&) = default;
    ~WatchedProcess() = default;
};

// A child of this process that the calling thread started and alone reaps, so that its process
// id stays its own until then: it is killed by that id, and its end seen on its pidfd (looked
// for now and then where the system gives none).
class ChildProcess final : public WatchedProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid), pidfd_(open_pidfd(pid)) {}

    [[nodiscard]] int end_descriptor() const override { return pidfd_.get(); }
    [[nodiscard]] std::optional<ProcessEnd> end_if_over() override;
    [[nodiscard]] ProcessEnd wait_for_end() override;
    void kill() override;

private:
    pid_t pid_;
    FileDescriptor pidfd_;
};

// A pipe whose reading end does not block, for `watch` to read as it fills. The error number
// when it cannot be made.
[[nodiscard]] std::expected<Pipe, int> make_watched_pipe();

// What a watched process handed back, and how it ended.
struct Watched {
    ProcessEnd end = LostSight{};
    // Killed once it ran past its deadline.
    bool killed_at_deadline = false;
    std::string output;
    std::string record;
};

// Reads `output` and `record` (the reading ends of watched pipes; one not open is not read)
// until the process has ended, killing it once it runs past `deadline`. A pipe is read to its
// end unless a process that the watched one left behind holds it open after its end.
[[nodiscard]] Watched watch(WatchedProcess& process, FileDescriptor& output, FileDescriptor& record,
                            std::optional<std::chrono::steady_clock::time_point> deadline);

// How a process that was to hand back a whole record, and then exit with status 0, failed what
// it ran, in this order: killed at its deadline (TimedOut, "process killed after {limit}"), ended
// by a signal (Crash, "process ended by signal 11 (Segmentation fault)"), exited before it handed
// its record back (Exit, "process exited with status 3 before reporting"), or with another
// status than 0 after (Exit, "process exited with status 3 after reporting"). Nothing when it
// reported and exited with status 0.
struct ProcessFailure {
    FailureKind kind;
    std::string line;
};
[[nodiscard]] std::optional<ProcessFailure> end_failure(const ProcessEnded& end,
                                                        bool killed_at_deadline, bool reported,
                                                        std::string_view limit);

// "the {whose} process could not be started: {the error's description}", for a failure of the
// harness's own.
[[nodiscard]] ProcessFailure start_failure(std::string_view whose, int error);

}  // namespace quor_harness
