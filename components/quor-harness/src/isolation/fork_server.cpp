#include "isolation/fork_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "isolation/fork_server_process.hpp"
#include "process/watch.hpp"
#include "quor/runtime/sanitizers.hpp"

namespace quor_harness {
namespace {

// The server while it runs: set at the start, before the harness has a thread of its own, and
// let go at the end, after its last.
struct ServerSlot {
    pid_t pid = -1;
    FileDescriptor requests;
    // The server was found gone: tests' processes are started afresh from then on.
    std::atomic<bool> lost{false};
};

ServerSlot& server_slot() {
    static ServerSlot slot;
    return slot;
}

// Threads of the process's own runtime that a fork copes with, besides the one that forks.
constexpr long runtime_threads = QUOR_THREAD_SANITIZER ? 1 : 0;

// The number of threads of this process; why it cannot be told.
std::expected<long, std::string> thread_count() {
    const FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!status.is_open()) {
        return std::unexpected(fmt::format("/proc/self/status: {}", std::strerror(errno)));
    }
    std::string text;
    std::array<char, 4096> block;
    while (true) {
        const ssize_t got = ::read(status.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::unexpected(fmt::format("/proc/self/status: {}", std::strerror(errno)));
        }
        if (got == 0) {
            break;
        }
        text.append(block.data(), static_cast<std::size_t>(got));
    }
    constexpr std::string_view field = "\nThreads:";
    const std::size_t at = text.find(field);
    const std::size_t digits = at == std::string::npos
                                   ? std::string::npos
                                   : text.find_first_not_of(" \t", at + field.size());
    long count = 0;
    if (digits == std::string::npos
        || std::from_chars(text.data() + digits, text.data() + text.size(), count).ec
               != std::errc()) {
        return std::unexpected(std::string("/proc/self/status gives no thread count"));
    }
    return count;
}

std::string other_threads(long count) {
    if (count == 1) {
        return "1 thread besides the main one was running when the harness started, and no fork "
               "handler stopped it";
    }
    return fmt::format(
        "{} threads besides the main one were running when the harness started, "
        "and no fork handler stopped them",
        count);
}

std::string failed_call(std::string_view call, int error) {
    return fmt::format("{}: {}", call, std::strerror(error));
}

// How the process ended, from what its channel brought: nothing when that was the message that
// the server forked it, which `forked` then records. A channel that closed (or brought anything
// else) tells that the server has gone: later tests' processes are started afresh.
std::optional<ProcessEnd> end_of(ssize_t received, const EndMessage& message, bool& forked) {
    if (received == static_cast<ssize_t>(sizeof message)) {
        switch (message.kind) {
            case EndMessage::Kind::Ended: return ProcessEnded{message.value};
            case EndMessage::Kind::NotForked: return NeverStarted{message.value};
            case EndMessage::Kind::Forked: forked = true; return std::nullopt;
        }
    }
    server_slot().lost.store(true, std::memory_order_relaxed);
    return LostSight{.started = forked};
}

}  // namespace

std::optional<std::string> start_fork_server(Registry registry) {
    // The server watches and kills its processes through their pidfds.
    if (const FileDescriptor self(open_pidfd(::getpid())); !self.is_open()) {
        return fmt::format("the system gives no descriptor for a process (pidfd_open: {})",
                           std::strerror(errno));
    }
    std::array<int, 2> ends{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        return failed_call("socketpair", errno);
    }
    FileDescriptor harness_end(ends[0]);
    FileDescriptor server_end(ends[1]);
    const pid_t harness = ::getpid();
    // What the program wrote before the harness started is out once, not again from each test's
    // process that calls exit().
    (void)std::fflush(nullptr);
    const pid_t server = ::fork();
    if (server == 0) {
        harness_end.reset();
        serve_forks(registry, std::move(server_end), harness);
    }
    if (server < 0) {
        return failed_call("fork", errno);
    }
    server_end.reset();
    // Every fork handler has run by now: the threads that they stopped are gone.
    std::optional<std::string> refusal;
    if (const auto threads = thread_count(); !threads) {
        refusal = fmt::format("the threads of the process cannot be counted ({})", threads.error());
    } else if (*threads > 1 + runtime_threads) {
        refusal = other_threads(*threads - 1 - runtime_threads);
    }
    if (refusal) {
        // It has served nothing; not reaped yet, its process id is still its own.
        ::kill(server, SIGKILL);
        while (::waitpid(server, nullptr, 0) < 0 && errno == EINTR) {
        }
        return refusal;
    }
    ServerSlot& slot = server_slot();
    slot.pid = server;
    slot.requests = std::move(harness_end);
    return std::nullopt;
}

void stop_fork_server() {
    ServerSlot& slot = server_slot();
    if (slot.pid < 0) {
        return;
    }
    slot.requests.reset();
    while (::waitpid(slot.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    slot.pid = -1;
}

std::optional<ProcessEnd> ForkedProcess::end_if_over() {
    while (true) {
        EndMessage message{};
        const ssize_t received = ::recv(channel_.get(), &message, sizeof message, MSG_DONTWAIT);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return std::nullopt;
        }
        if (auto end = end_of(received, message, forked_)) {
            return end;
        }
    }
}

ProcessEnd ForkedProcess::wait_for_end() {
    while (true) {
        EndMessage message{};
        ssize_t received = 0;
        do {
            received = ::recv(channel_.get(), &message, sizeof message, 0);
        } while (received < 0 && errno == EINTR);
        if (auto end = end_of(received, message, forked_)) {
            return *end;
        }
    }
}

void ForkedProcess::kill() {
    const char asked = 'k';
    (void)::send(channel_.get(), &asked, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::optional<std::expected<ForkedProcess, int>> fork_test_process(
    std::span<const std::string> assignments, const TestProcessDescriptors& descriptors) {
    ServerSlot& slot = server_slot();
    if (slot.pid < 0 || slot.lost.load(std::memory_order_relaxed)) {
        return std::nullopt;
    }
    const std::array given{descriptors.input, descriptors.output, descriptors.error,
                           descriptors.report};
    std::string payload;
    for (const int fd : given) {
        payload.push_back(fd >= 0 ? '1' : '0');
    }
    for (const std::string& assignment : assignments) {
        payload.append(assignment).push_back('\0');
    }
    if (payload.size() > request_assignments_limit) {
        return std::unexpected(E2BIG);
    }
    std::array<int, 2> ends{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        return std::unexpected(errno);
    }
    FileDescriptor channel(ends[0]);
    const FileDescriptor servers_end(ends[1]);
    std::array<int, request_descriptor_count> passed{servers_end.get()};
    std::size_t count = 1;
    for (const int fd : given) {
        if (fd >= 0) {
            passed[count++] = fd;
        }
    }
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof passed)> control{};
    iovec data{.iov_base = payload.data(), .iov_len = payload.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(header), passed.data(), count * sizeof(int));
    ssize_t sent = 0;
    do {
        sent = ::sendmsg(slot.requests.get(), &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        if (errno == EPIPE || errno == ECONNRESET) {
            slot.lost.store(true, std::memory_order_relaxed);
            return std::nullopt;
        }
        return std::unexpected(errno);
    }
    return ForkedProcess(std::move(channel));
}

}  // namespace quor_harness
