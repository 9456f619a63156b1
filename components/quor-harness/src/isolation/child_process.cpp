#include "isolation/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "isolation/child_protocol.hpp"
#include "quor/harness/internal/start_process.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/process.hpp"

namespace quor_harness {
namespace {

using Clock = std::chrono::steady_clock;

// How often the harness looks whether its child has ended, when a descriptor it reads is held
// open by a process the test left behind.
constexpr int exit_check_milliseconds = 100;

struct ChildPipes {
    Pipe output;
    Pipe report;
};

// A pipe whose reading end does not block: the harness reads two of them as they fill.
std::expected<Pipe, int> make_reading_pipe() {
    auto pipe = make_pipe();
    if (pipe && ::fcntl(pipe->read.get(), F_SETFL, O_NONBLOCK) != 0) {
        return std::unexpected(errno);
    }
    return pipe;
}

std::vector<std::string> child_environment(const ChildInstructions& instructions) {
    std::vector<std::string> variables = current_environment();
    std::erase_if(variables,
                  [](const std::string& variable) { return is_instruction_variable(variable); });
    for (std::string& variable : instruction_variables(instructions)) {
        variables.push_back(std::move(variable));
    }
    return variables;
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
    auto output = make_reading_pipe();
    if (!output) {
        return std::unexpected(output.error());
    }
    auto report = make_reading_pipe();
    if (!report) {
        return std::unexpected(report.error());
    }
    ChildPipes pipes{.output = std::move(*output), .report = std::move(*report)};
    StartRequest start{
        .program = "/proc/self/exe",
        .arguments = {program_name()},
        .environment = child_environment(
            {.test_name = std::string(entry.name),
             .stack_size = request.stack_size,
             .note_given = quor_runtime::backtrace_note_given(),
             .property = request.property ? *request.property : PropertySettings{}}),
        .descriptors = {CopyDescriptor{.fd = pipes.report.write.get(), .child_fd = report_fd}},
    };
    if (request.capture) {
        start.descriptors.emplace_back(
            CopyDescriptor{.fd = pipes.output.write.get(), .child_fd = STDOUT_FILENO});
        start.descriptors.emplace_back(
            CopyDescriptor{.fd = pipes.output.write.get(), .child_fd = STDERR_FILENO});
    }
    const auto child = start_process(start);
    if (!child) {
        return std::unexpected(child.error());
    }
    Started started{.child = *child, .pipes = std::move(pipes)};
    started.pipes.output.write.reset();
    started.pipes.report.write.reset();
    if (!request.capture) {
        started.pipes.output.read.reset();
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
void drain(FileDescriptor& source, std::string& into) {
    if (source.is_open() && !read_available(source.get(), into)) {
        source.reset();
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
    FileDescriptor& output = pipes.output.read;
    FileDescriptor& report = pipes.report.read;
    while (true) {
        const bool reading = output.is_open() || report.is_open();
        if (!reading && (!deadline || collected.killed_for_time)) {
            break;
        }
        std::array<pollfd, 2> watched{};
        nfds_t count = 0;
        for (const FileDescriptor* source : {&output, &report}) {
            if (source->is_open()) {
                watched[count++] = {.fd = source->get(), .events = POLLIN, .revents = 0};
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
            entry, std::move(collected.output), FailureKind::TimedOut,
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
