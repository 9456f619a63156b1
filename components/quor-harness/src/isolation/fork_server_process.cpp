/*
 * Runs the fork server's side: one loop that waits for requests, for the ends of the processes it
 * forked and for the harness's wishes to kill them. A request passes through receive to
 * start_process_for, which forks; the new process goes on in run_requested_test, while the server
 * adds it to its list of ServedProcess. Each process has a channel of its own, on which the
 * harness is told that the fork was made or failed, and later how the process ended. When the
 * request socket closes, end_serving kills and reaps what is left, and the server exits.
 */
#include "isolation/fork_server_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "isolation/child_protocol.hpp"
#include "isolation/isolation.hpp"
#include "process/watch.hpp"
#include "quor/runtime/process.hpp"

extern char** environ;

namespace quor_harness {
namespace {

// A request as it arrived.
struct ForkRequest {
    // "NAME=value" texts, each followed by a null byte, as fork_test_process writes them.
    std::string assignments;
    // An entry that the request did not carry stays closed.
    std::array<FileDescriptor, request_descriptor_count> descriptors;

    FileDescriptor& operator[](RequestDescriptor which) {
        return descriptors[static_cast<std::size_t>(which)];
    }
};

// A malformed request is answered with an error and the server goes on; a closed socket ends the
// server.
enum class Reception { Request, Malformed, Closed };

// A process that the server forked and has not reaped yet.
struct ServedProcess {
    pid_t pid;
    // Becomes readable when the process ends, which is what wakes the server's poll.
    FileDescriptor pidfd;
    FileDescriptor channel;
    bool kill_asked = false;  // its channel is no longer watched
};

// Descriptors 0, 1 and 2 on /dev/null, so that the server holds nothing that keeps a reader of
// the harness's streams waiting once the harness has ended.
void let_go_of_standard_streams() {
    // If one of 0 to 2 was closed already, open may return that very number. With 0 free, it gives
    // 0, which then stays, and 1 and 2 become copies of it.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (null < 0) {
            ::close(fd);
        } else if (null != fd) {
            ::dup2(null, fd);
        }
    }
    // At 2 or below it is itself one of the standard streams and has to stay open.
    if (null > STDERR_FILENO) {
        ::close(null);
    }
}

Reception receive(int socket, std::vector<char>& buffer, ForkRequest& request) {
    // Room for the most descriptors that a request may carry; if more are sent, the system sets
    // MSG_CTRUNC, which is refused below.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * request_descriptor_count)> control{};
    iovec data{.iov_base = buffer.data(), .iov_len = buffer.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    ssize_t received = 0;
    do {
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    // A request has at least its flags, so a length of 0 means that the harness's end is closed.
    // Errors other than EINTR are taken the same way.
    if (received <= 0) {
        return Reception::Closed;
    }
    // Owned from the moment they are unpacked, so that a return for a malformed request closes
    // them and the server does not collect strays.
    std::vector<FileDescriptor> passed;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const std::size_t descriptors = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < descriptors; ++i) {
            int fd = -1;
            // Copied bytewise, as the data of a control message need not be aligned for an int.
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            passed.emplace_back(fd);
        }
    }
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(received));
    if (passed.empty()) {
        return Reception::Malformed;
    }
    // Put in place before the remaining checks, so that a malformed request can still be answered.
    request[RequestDescriptor::Channel] = std::move(passed.front());
    // The channel, then a descriptor for each flag that is '1'.
    std::size_t next = 1;
    bool whole =
        (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 && bytes.size() >= request_flag_count;
    // With the flags "1101" and four descriptors passed, the channel is the first, input, output
    // and report take the next three, and error stays closed; `next` ends at 4, the number passed.
    for (std::size_t flag = 0; whole && flag < request_flag_count; ++flag) {
        if (bytes[flag] == '1' && next < passed.size()) {
            request.descriptors[flag + 1] = std::move(passed[next++]);
        } else {
            // Also reached by a '1' with no descriptor left for it, which makes the request
            // malformed, like any other byte that is not '0'.
            whole = bytes[flag] == '0';
        }
    }
    if (!whole || next != passed.size()) {
        return Reception::Malformed;
    }
    request.assignments.assign(bytes.substr(request_flag_count));
    return Reception::Request;
}

// Never blocks and raises no SIGPIPE: a harness that does not read, or has dropped its end of the
// channel, must not hold up or end the server that other tests depend on.
void answer(const FileDescriptor& channel, EndMessage message) {
    if (channel.is_open()) {
        (void)::send(channel.get(), &message, sizeof message, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

// The environment that the program had when the harness started, with the instruction variables
// of the child protocol replaced by `assignments`, as the harness would start a process afresh.
void take_assignments(std::string_view assignments) {
    // Names are gathered first and removed afterwards, because unsetenv changes the array that
    // this loop walks.
    std::vector<std::string> replaced;
    for (char** assignment = environ; *assignment != nullptr; ++assignment) {
        if (is_instruction_variable(*assignment)) {
            const std::string_view text(*assignment);
            replaced.emplace_back(text.substr(0, text.find('=')));
        }
    }
    for (const std::string& name : replaced) {
        ::unsetenv(name.c_str());
    }
    while (!assignments.empty()) {
        // From "A=1\0B=2\0" the first turn takes "A=1" and removes four bytes. The minimum also
        // covers a last text without its null byte. Only the first '=' divides name from value, so
        // "A=b=c" sets A to "b=c".
        const std::size_t end = std::min(assignments.find('\0'), assignments.size());
        const std::string_view assignment = assignments.substr(0, end);
        if (const std::size_t equals = assignment.find('='); equals != std::string_view::npos) {
            ::setenv(std::string(assignment.substr(0, equals)).c_str(),
                     std::string(assignment.substr(equals + 1)).c_str(), 1);
        }
        assignments.remove_prefix(std::min(end + 1, assignments.size()));
    }
}

// In the process just forked for `request`: its descriptors put in place, every other
// descriptor of the server's closed, the assignments taken, and the test run as the child
// protocol says. Never returns.
[[noreturn]] void run_requested_test(Registry registry, ForkRequest& request, pid_t server,
                                     const FileDescriptor& requests,
                                     const std::vector<ServedProcess>& others) {
    // Comes before anything else is touched. The harness sees a failure here as a process that
    // ended with this exit status.
    if (!ends_with_parent(server)) {
        ::_exit(quor_runtime::failure_exit_status);
    }
    constexpr std::array placed{
        std::pair{RequestDescriptor::Input, STDIN_FILENO},
        std::pair{RequestDescriptor::Output, STDOUT_FILENO},
        std::pair{RequestDescriptor::Error, STDERR_FILENO},
        std::pair{RequestDescriptor::Report, report_fd},
    };
    // First above the numbers they are to take, which a descriptor of the request may hold; a
    // descriptor that the request does not carry is closed in the process.
    std::array<int, placed.size()> moved{};
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const FileDescriptor& given = request[placed[i].first];
        // F_DUPFD gives the lowest free number from report_fd + 1 up, here 4 or higher, so no dup2
        // below can overwrite a copy that is still to be placed.
        moved[i] = given.is_open() ? ::fcntl(given.get(), F_DUPFD, report_fd + 1) : -1;
        if (given.is_open() && moved[i] < 0) {
            ::_exit(quor_runtime::failure_exit_status);
        }
    }
    ::close(requests.get());
    // A copy of another test's channel kept here would stop the harness from seeing that channel
    // close if the server died. The objects keep their old numbers, but as this function never
    // returns, no destructor here closes them again.
    for (const ServedProcess& other : others) {
        ::close(other.pidfd.get());
        if (other.channel.is_open()) {
            ::close(other.channel.get());
        }
    }
    for (const FileDescriptor& descriptor : request.descriptors) {
        if (descriptor.is_open()) {
            ::close(descriptor.get());
        }
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (moved[i] < 0) {
            ::close(placed[i].second);
        } else if (::dup2(moved[i], placed[i].second) < 0) {
            ::_exit(quor_runtime::failure_exit_status);
        } else {
            ::close(moved[i]);
        }
    }
    take_assignments(request.assignments);
    run_as_child_if_asked(registry, Environment::of_process());
    // The assignments named no test.
    ::_exit(quor_runtime::failure_exit_status);
}

// The channel gets either Forked or NotForked for each request, and only a process reported as
// Forked joins `processes`.
void start_process_for(Registry registry, ForkRequest& request, pid_t server,
                       const FileDescriptor& requests, std::vector<ServedProcess>& processes) {
    FileDescriptor& channel = request[RequestDescriptor::Channel];
    const pid_t pid = ::fork();
    if (pid == 0) {
        run_requested_test(registry, request, server, requests, processes);
    }
    if (pid < 0) {
        answer(channel, {EndMessage::Kind::NotForked, errno});
        return;
    }
    FileDescriptor pidfd(open_pidfd(pid));
    if (!pidfd.is_open()) {
        // Not reaped yet, so the process id is still this child's.
        const int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        // Without a pidfd the server could not watch the process, so it was killed and reaped, and
        // the harness hears of it as never forked.
        answer(channel, {EndMessage::Kind::NotForked, error});
        return;
    }
    // Sent before the process can be reaped, so it always precedes Ended; the harness uses it to
    // tell whether the process had started if the server is lost.
    answer(channel, {EndMessage::Kind::Forked, pid});
    // The channel moves out of the request and lives on with the process. The request's other
    // descriptors close when the caller drops it, so the server holds no copy of an output pipe
    // that would keep its reader from seeing the end.
    processes.push_back({.pid = pid, .pidfd = std::move(pidfd), .channel = std::move(channel)});
}

// Called once the process has ended or been sent SIGKILL, so the wait is short. The raw wait
// status is passed on undecoded: an exit with 1 travels as 256.
void reap(ServedProcess& process) {
    int status = 0;
    while (::waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
    }
    answer(process.channel, {EndMessage::Kind::Ended, status});
}

// All are killed before the first wait, so that they end side by side. Reaping them lets their CPU
// time count for the server, and through it for the harness that waits for the server.
[[noreturn]] void end_serving(std::vector<ServedProcess>& processes) {
    for (const ServedProcess& process : processes) {
        signal_through_pidfd(process.pidfd.get(), SIGKILL);
    }
    for (ServedProcess& process : processes) {
        reap(process);
    }
    ::_exit(0);
}

}  // namespace

// Every way out is an _exit, so the forked copy never goes on into the harness's own code.
void serve_forks(Registry registry, FileDescriptor requests, pid_t harness) {
    if (!ends_with_parent(harness)) {
        ::_exit(0);
    }
    let_go_of_standard_streams();
    const pid_t server = ::getpid();
    std::vector<ServedProcess> processes;
    std::vector<pollfd> watched;
    // Reused for each request. fork_test_process refuses a payload above this size, flags
    // included, so a well-made request is not truncated.
    std::vector<char> buffer(request_assignments_limit);
    while (true) {
        // The requests, then each process's pidfd and channel.
        watched.assign(1, {.fd = requests.get(), .events = POLLIN, .revents = 0});
        // Process i has its pidfd at 1 + 2 * i and its channel at 2 + 2 * i: the third, i = 2, has
        // 5 and 6.
        for (const ServedProcess& process : processes) {
            watched.push_back({.fd = process.pidfd.get(), .events = POLLIN, .revents = 0});
            // poll skips a negative descriptor. A channel whose other end is closed would
            // otherwise report an event at once every time, and the loop would spin until the
            // process ended.
            watched.push_back({.fd = process.kill_asked ? -1 : process.channel.get(),
                               .events = POLLIN,
                               .revents = 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            end_serving(processes);
        }
        // Goes backwards because `watched` was filled before any erasing: removing process 2
        // leaves 1 and 0 at the indices that their entries in `watched` have.
        for (std::size_t i = processes.size(); i-- > 0;) {
            ServedProcess& process = processes[i];
            // An end counts before a wish to kill: when both have arrived, the process is reaped
            // and the wish has no further use.
            if (watched[1 + 2 * i].revents != 0) {
                reap(process);
                processes.erase(processes.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (watched[2 + 2 * i].revents != 0) {
                // Read, or the harness's end would be reset when this one closes, and the
                // answer with it.
                char asked = 0;
                (void)::recv(process.channel.get(), &asked, 1, MSG_DONTWAIT);
                // Any event on the channel leads here, a hang-up included, so a process is also
                // killed when the harness just lets go of its channel. It stays in the list until
                // its pidfd reports the end.
                signal_through_pidfd(process.pidfd.get(), SIGKILL);
                process.kill_asked = true;
            }
        }
        // Requests come last, since a new process is appended to `processes` and has no entry in
        // `watched` yet. One is taken per turn; further ones wait in the socket and make the next
        // poll return at once.
        if (watched[0].revents == 0) {
            continue;
        }
        ForkRequest request;
        switch (receive(requests.get(), buffer, request)) {
            case Reception::Closed: end_serving(processes);
            case Reception::Malformed:
                answer(request[RequestDescriptor::Channel], {EndMessage::Kind::NotForked, EPROTO});
                break;
            case Reception::Request:
                start_process_for(registry, request, server, requests, processes);
                break;
        }
    }
}

}  // namespace quor_harness
