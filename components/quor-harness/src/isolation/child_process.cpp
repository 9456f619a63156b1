#include "isolation/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/os.h>

#include "isolation/child_protocol.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/process.hpp"

extern char** environ;

namespace quor_harness {
namespace {

using Clock = std::chrono::steady_clock;

// How often the harness looks whether its child has ended, when a descriptor it reads is held
// open by a process the test left behind.
constexpr int exit_check_milliseconds = 100;

struct Pipe {
    fmt::file read;
    fmt::file write;
};

struct ChildPipes {
    Pipe output;
    Pipe report;
};

// Pipes are made without close-on-exec and marked so at once. Several threads start children at
// the same time: none may start one in between, or that child would hold the pipes open.
std::mutex& spawn_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Under the spawn mutex.
Pipe make_pipe() {
    Pipe pipe;
    fmt::file::pipe(pipe.read, pipe.write);
    for (const fmt::file* end : {&pipe.read, &pipe.write}) {
        if (::fcntl(end->descriptor(), F_SETFD, FD_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category());
        }
    }
    if (::fcntl(pipe.read.descriptor(), F_SETFL, O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category());
    }
    return pipe;
}

std::vector<std::string> child_environment(const ChildInstructions& instructions) {
    std::vector<std::string> variables;
    for (char** assignment = environ; *assignment != nullptr; ++assignment) {
        if (!is_instruction_variable(*assignment)) {
            variables.emplace_back(*assignment);
        }
    }
    for (std::string& variable : instruction_variables(instructions)) {
        variables.push_back(std::move(variable));
    }
    return variables;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

std::string program_name() {
    const auto arguments = quor_runtime::arguments();
    return arguments.empty() ? std::string("tests") : arguments.front();
}

struct Started {
    pid_t child;
    ChildPipes pipes;  // the harness's ends: the writing ends are closed
};

// An error number when the process could not be started.
std::expected<Started, int> start_child(const TestEntry& entry, const ChildRequest& request) {
    const std::lock_guard lock(spawn_mutex());
    ChildPipes pipes;
    try {
        pipes = {.output = make_pipe(), .report = make_pipe()};
    } catch (const std::system_error& error) {
        return std::unexpected(error.code().value());
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes.report.write.descriptor(), report_fd);
    if (request.capture) {
        posix_spawn_file_actions_adddup2(&actions, pipes.output.write.descriptor(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipes.output.write.descriptor(), STDERR_FILENO);
    }
    std::vector<std::string> argument_texts{program_name()};
    std::vector<std::string> environment_texts =
        child_environment({.test_name = std::string(entry.name),
                           .stack_size = request.stack_size,
                           .note_given = quor_runtime::backtrace_note_given(),
                           .property = request.property ? *request.property : PropertySettings{}});
    auto argv = pointers(argument_texts);
    auto envp = pointers(environment_texts);
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::unexpected(spawned);
    }
    Started started{.child = child, .pipes = std::move(pipes)};
    started.pipes.output.write = fmt::file();
    started.pipes.report.write = fmt::file();
    if (!request.capture) {
        started.pipes.output.read = fmt::file();
    }
    return started;
}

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
void drain(fmt::file& source, std::string& into) {
    if (source.descriptor() >= 0 && !read_available(source.descriptor(), into)) {
        source = fmt::file();
    }
}

struct Collected {
    int wait_status = 0;
    bool killed_for_time = false;
    std::string output;
    std::string record;
};

// Collects both pipes until the child has ended, killing it once it runs past `deadline`.
Collected collect(pid_t child, ChildPipes& pipes, std::optional<Clock::time_point> deadline) {
    Collected collected;
    fmt::file& output = pipes.output.read;
    fmt::file& report = pipes.report.read;
    while (true) {
        const bool reading = output.descriptor() >= 0 || report.descriptor() >= 0;
        if (!reading && (!deadline || collected.killed_for_time)) {
            break;
        }
        std::array<pollfd, 2> watched{};
        nfds_t count = 0;
        for (const fmt::file* source : {&output, &report}) {
            if (source->descriptor() >= 0) {
                watched[count++] = {.fd = source->descriptor(), .events = POLLIN, .revents = 0};
            }
        }
        ::poll(watched.data(), count, exit_check_milliseconds);
        drain(output, collected.output);
        drain(report, collected.record);
        if (!collected.killed_for_time && deadline && Clock::now() >= *deadline) {
            ::kill(child, SIGKILL);
            collected.killed_for_time = true;
        }
        // A process the test left behind may hold the pipes open after the child has ended.
        if (::waitpid(child, &collected.wait_status, WNOHANG) == child) {
            drain(output, collected.output);
            drain(report, collected.record);
            return collected;
        }
    }
    while (::waitpid(child, &collected.wait_status, 0) < 0 && errno == EINTR) {
    }
    return collected;
}

std::string with_final_line(std::string output, std::string_view line) {
    if (!output.empty() && !output.ends_with('\n')) {
        output.push_back('\n');
    }
    return output.append(line).append("\n");
}

CompletedTest failed_child(const TestEntry& entry, std::string output, FailureKind kind,
                           std::string_view line, std::chrono::nanoseconds duration) {
    return CompletedTest{.entry = &entry,
                         .result = Failed{kind, std::string(line)},
                         .output = with_final_line(std::move(output), line),
                         .duration = duration};
}

}  // namespace

CompletedTest run_test_in_child(const TestEntry& entry, const ChildRequest& request) {
    const auto started_at = Clock::now();
    const auto elapsed = [&] { return Clock::now() - started_at; };
    auto started = start_child(entry, request);
    if (!started) {
        return failed_child(entry, "", FailureKind::Harness,
                            fmt::format("the test's process could not be started: {}",
                                        std::strerror(started.error())),
                            elapsed());
    }
    std::optional<Clock::time_point> deadline;
    if (request.time_limit) {
        deadline = started_at + *request.time_limit;
    }
    Collected collected = collect(started->child, started->pipes, deadline);

    if (collected.killed_for_time) {
        return failed_child(
            entry, std::move(collected.output), FailureKind::TimeLimit,
            fmt::format("process killed after {} seconds", request.time_limit->count()), elapsed());
    }
    if (WIFSIGNALED(collected.wait_status)) {
        const int signal_number = WTERMSIG(collected.wait_status);
        return failed_child(entry, std::move(collected.output), FailureKind::Crash,
                            fmt::format("process ended by signal {} ({})", signal_number,
                                        quor_runtime::signal_description(signal_number)),
                            elapsed());
    }
    const int status = WIFEXITED(collected.wait_status) ? WEXITSTATUS(collected.wait_status) : -1;
    auto report = decode_report(collected.record);
    if (!report) {
        return failed_child(entry, std::move(collected.output), FailureKind::Exit,
                            fmt::format("process exited with status {} before reporting", status),
                            elapsed());
    }
    if (report->note_given) {
        quor_runtime::mark_backtrace_note_given();
    }
    if (status != 0) {
        return failed_child(entry, std::move(collected.output), FailureKind::Exit,
                            fmt::format("process exited with status {} after reporting", status),
                            report->duration);
    }
    return CompletedTest{.entry = &entry,
                         .result = std::move(report->result),
                         .output = std::move(collected.output),
                         .duration = report->duration};
}

}  // namespace quor_harness
