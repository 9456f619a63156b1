#include "process/watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "quor/runtime/crash.hpp"

namespace quor_harness {
namespace {

using Clock = std::chrono::steady_clock;

// How often the end of a process is looked for when the system gives no descriptor that tells
// it, and a pipe that a process it left behind holds open would hide it.
constexpr std::chrono::milliseconds end_check_interval{100};

// The longest a single wait for news of the process lasts, where a descriptor tells its end.
constexpr std::chrono::milliseconds longest_wait{60'000};

// Reads what is there; false once the writing ends are all closed.
bool read_available(int fd, std::string& into) {
    std::array<char, 65536> buffer;
    while (true) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(count));
            continue;
        }
        if (count == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Reads `source` into `into`, closing it once its writing ends are all closed.
void drain(FileDescriptor& source, std::string& into) {
    if (source.is_open() && !read_available(source.get(), into)) {
        source.reset();
    }
}

// How long the next wait for news may last: up to the deadline, and no longer than the end of
// the process may go unseen.
int wait_milliseconds(const WatchedProcess& process, std::optional<Clock::time_point> deadline) {
    auto longest = process.end_descriptor() >= 0 ? longest_wait : end_check_interval;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        longest = std::clamp(left, std::chrono::milliseconds(0), longest);
    }
    return static_cast<int>(longest.count());
}

}  // namespace

int open_pidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int signal_through_pidfd(int pidfd, int signal_number) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0));
}

bool ends_with_parent(pid_t parent) noexcept {
    return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent;
}

std::optional<ProcessEnd> ChildProcess::end_if_over() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        return ProcessEnded{status};
    }
    return std::nullopt;
}

ProcessEnd ChildProcess::wait_for_end() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return ProcessEnded{status};
}

void ChildProcess::kill() {
    ::kill(pid_, SIGKILL);
}

std::expected<Pipe, int> make_watched_pipe() {
    auto pipe = make_pipe();
    if (pipe && ::fcntl(pipe->read.get(), F_SETFL, O_NONBLOCK) != 0) {
        return std::unexpected(errno);
    }
    return pipe;
}

Watched watch(WatchedProcess& process, FileDescriptor& output, FileDescriptor& record,
              std::optional<Clock::time_point> deadline) {
    Watched watched;
    while (true) {
        const bool reading = output.is_open() || record.is_open();
        if (!reading && (!deadline || watched.killed_at_deadline)) {
            break;
        }
        std::array<pollfd, 3> waited_on{};
        nfds_t count = 0;
        for (const FileDescriptor* source : {&output, &record}) {
            if (source->is_open()) {
                waited_on[count++] = {.fd = source->get(), .events = POLLIN, .revents = 0};
            }
        }
        if (process.end_descriptor() >= 0) {
            waited_on[count++] = {.fd = process.end_descriptor(), .events = POLLIN, .revents = 0};
        }
        if (::poll(waited_on.data(), count, wait_milliseconds(process, deadline)) < 0
            && errno != EINTR) {
            process.kill();
            break;
        }
        drain(output, watched.output);
        drain(record, watched.record);
        if (!watched.killed_at_deadline && deadline && Clock::now() >= *deadline) {
            process.kill();
            watched.killed_at_deadline = true;
        }
        // A process that the watched one left behind may hold the pipes open after its end.
        if (auto end = process.end_if_over()) {
            drain(output, watched.output);
            drain(record, watched.record);
            watched.end = *end;
            return watched;
        }
    }
    watched.end = process.wait_for_end();
    return watched;
}

std::optional<ProcessFailure> end_failure(const ProcessEnded& end, bool killed_at_deadline,
                                          bool reported, std::string_view limit) {
    if (killed_at_deadline) {
        return ProcessFailure{FailureKind::TimedOut, fmt::format("process killed after {}", limit)};
    }
    if (WIFSIGNALED(end.wait_status)) {
        const int signal_number = WTERMSIG(end.wait_status);
        return ProcessFailure{FailureKind::Crash,
                              fmt::format("process ended by signal {} ({})", signal_number,
                                          quor_runtime::signal_description(signal_number))};
    }
    const int status = WIFEXITED(end.wait_status) ? WEXITSTATUS(end.wait_status) : -1;
    if (!reported) {
        return ProcessFailure{
            FailureKind::Exit,
            fmt::format("process exited with status {} before reporting", status)};
    }
    if (status != 0) {
        return ProcessFailure{FailureKind::Exit,
                              fmt::format("process exited with status {} after reporting", status)};
    }
    return std::nullopt;
}

ProcessFailure start_failure(std::string_view whose, int error) {
    return {FailureKind::Harness,
            fmt::format("the {} process could not be started: {}", whose, std::strerror(error))};
}

}  // namespace quor_harness
