#include "isolation/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "isolation/child_protocol.hpp"
#include "isolation/fork_server.hpp"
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

std::vector<std::string> child_environment(std::vector<std::string> instructions) {
    std::vector<std::string> variables = current_environment();
    std::erase_if(variables,
                  [](const std::string& variable) { return is_instruction_variable(variable); });
    for (std::string& variable : instructions) {
        variables.push_back(std::move(variable));
    }
    return variables;
}

std::string program_name() {
    const auto arguments = quor_runtime::arguments();
    return arguments.empty() ? std::string("tests") : arguments.front();
}

// A test's process: started afresh by the harness, which waits for it and kills it by its
// process id (both from the thread that runs the test, which alone reaps it: the id cannot have
// gone to another process before), or forked by the fork server, which does both for it.
class TestProcess {
public:
    explicit TestProcess(pid_t started) : process_(started) {}
    explicit TestProcess(ForkedProcess forked) : process_(std::move(forked)) {}

    // Readable once the process has ended; -1 when its end is looked for instead.
    [[nodiscard]] int end_descriptor() const {
        const auto* forked = std::get_if<ForkedProcess>(&process_);
        return forked != nullptr ? forked->end_descriptor() : -1;
    }

    // How the process ended; nothing while it runs.
    [[nodiscard]] std::optional<ForkedEnd> end_if_over() {
        if (auto* forked = std::get_if<ForkedProcess>(&process_)) {
            return forked->end_if_told();
        }
        int status = 0;
        if (::waitpid(std::get<pid_t>(process_), &status, WNOHANG) == std::get<pid_t>(process_)) {
            return ProcessEnded{status};
        }
        return std::nullopt;
    }

    [[nodiscard]] ForkedEnd wait_for_end() {
        if (auto* forked = std::get_if<ForkedProcess>(&process_)) {
            return forked->wait_for_end();
        }
        int status = 0;
        while (::waitpid(std::get<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
        }
        return ProcessEnded{status};
    }

    void kill() {
        if (auto* forked = std::get_if<ForkedProcess>(&process_)) {
            forked->kill();
        } else {
            ::kill(std::get<pid_t>(process_), SIGKILL);
        }
    }

private:
    std::variant<pid_t, ForkedProcess> process_;
};

struct Started {
    TestProcess process;
    ChildPipes pipes;  // the harness's ends: the writing ends are closed
};

// An error number when the process could not be started. Forked by the fork server when one
// runs, else started afresh from this program's file.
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
    std::vector<std::string> instructions = instruction_variables(
        {.test_name = std::string(entry.name),
         .stack_size = request.stack_size,
         .note_given = quor_runtime::backtrace_note_given(),
         .property = request.property ? *request.property : PropertySettings{}});
    const auto descriptor_if_open = [](int fd) { return ::fcntl(fd, F_GETFD) >= 0 ? fd : -1; };
    const TestProcessDescriptors descriptors{
        .input = descriptor_if_open(STDIN_FILENO),
        .output = request.capture ? pipes.output.write.get() : descriptor_if_open(STDOUT_FILENO),
        .error = request.capture ? pipes.output.write.get() : descriptor_if_open(STDERR_FILENO),
        .report = pipes.report.write.get()};
    std::optional<TestProcess> process;
    if (auto forked = fork_test_process(instructions, descriptors)) {
        if (!*forked) {
            return std::unexpected(forked->error());
        }
        process.emplace(std::move(**forked));
    } else {
        StartRequest start{
            .program = "/proc/self/exe",
            .arguments = {program_name()},
            .environment = child_environment(std::move(instructions)),
            .descriptors = {CopyDescriptor{.fd = pipes.report.write.get(), .child_fd = report_fd}},
            // This thread waits for it to its end.
            .ends_with_starting_thread = true,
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
        process.emplace(*child);
    }
    Started started{.process = std::move(*process), .pipes = std::move(pipes)};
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
    ForkedEnd end = ForkServerLost{};
    bool killed_for_time = false;
    std::string output;
    std::string record;
};

// Collects both pipes until the process has ended, killing it once it runs past `deadline`.
Collected collect(TestProcess& process, ChildPipes& pipes,
                  std::optional<Clock::time_point> deadline) {
    Collected collected;
    FileDescriptor& output = pipes.output.read;
    FileDescriptor& report = pipes.report.read;
    while (true) {
        const bool reading = output.is_open() || report.is_open();
        if (!reading && (!deadline || collected.killed_for_time)) {
            break;
        }
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        for (const FileDescriptor* source : {&output, &report}) {
            if (source->is_open()) {
                watched[count++] = {.fd = source->get(), .events = POLLIN, .revents = 0};
            }
        }
        if (process.end_descriptor() >= 0) {
            watched[count++] = {.fd = process.end_descriptor(), .events = POLLIN, .revents = 0};
        }
        ::poll(watched.data(), count, exit_check_milliseconds);
        drain(output, collected.output);
        drain(report, collected.record);
        if (!collected.killed_for_time && deadline && Clock::now() >= *deadline) {
            process.kill();
            collected.killed_for_time = true;
        }
        // A process the test left behind may hold the pipes open after the child has ended.
        if (auto end = process.end_if_over()) {
            drain(output, collected.output);
            drain(report, collected.record);
            collected.end = *end;
            return collected;
        }
    }
    collected.end = process.wait_for_end();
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

// The test as its process reported it.
CompletedTest reported(const TestEntry& entry, ChildReport report, std::string output) {
    if (report.note_given) {
        quor_runtime::mark_backtrace_note_given();
    }
    return CompletedTest{.entry = &entry,
                         .result = std::move(report.result),
                         .output = std::move(output),
                         .duration = report.duration};
}

// The test's process started and collected to its end; the error number when it could not be
// started.
std::expected<Collected, int> run_child(const TestEntry& entry, const ChildRequest& request,
                                        Clock::time_point started_at) {
    auto started = start_child(entry, request);
    if (!started) {
        return std::unexpected(started.error());
    }
    std::optional<Clock::time_point> deadline;
    if (request.time_limit) {
        deadline = started_at + *request.time_limit;
    }
    return collect(started->process, started->pipes, deadline);
}

}  // namespace

CompletedTest run_test_in_child(const TestEntry& entry, const ChildRequest& request) {
    auto started_at = Clock::now();
    const auto elapsed = [&] { return Clock::now() - started_at; };
    auto collected = run_child(entry, request, started_at);
    if (collected && std::holds_alternative<ForkServerLost>(collected->end)
        && !std::get<ForkServerLost>(collected->end).forked) {
        // The server ended before it forked the process: the test has not run. Its process is
        // started afresh, as every later test's is.
        started_at = Clock::now();
        collected = run_child(entry, request, started_at);
    }
    if (!collected) {
        return failed_child(entry, "", FailureKind::Harness,
                            fmt::format("the test's process could not be started: {}",
                                        std::strerror(collected.error())),
                            elapsed());
    }
    if (const auto* failed = std::get_if<ForkFailed>(&collected->end)) {
        return failed_child(entry, std::move(collected->output), FailureKind::Harness,
                            fmt::format("the test's process could not be started: {}",
                                        std::strerror(failed->error)),
                            elapsed());
    }
    if (std::holds_alternative<ForkServerLost>(collected->end)) {
        // A process that had handed over its report keeps its result: it had finished.
        if (auto report = decode_report(collected->record)) {
            return reported(entry, std::move(*report), std::move(collected->output));
        }
        return failed_child(entry, std::move(collected->output), FailureKind::Harness,
                            "the fork server ended before the test's process did", elapsed());
    }
    if (collected->killed_for_time) {
        return failed_child(
            entry, std::move(collected->output), FailureKind::TimedOut,
            fmt::format("process killed after {} seconds", request.time_limit->count()), elapsed());
    }
    const int wait_status = std::get<ProcessEnded>(collected->end).wait_status;
    if (WIFSIGNALED(wait_status)) {
        const int signal_number = WTERMSIG(wait_status);
        return failed_child(entry, std::move(collected->output), FailureKind::Crash,
                            fmt::format("process ended by signal {} ({})", signal_number,
                                        quor_runtime::signal_description(signal_number)),
                            elapsed());
    }
    const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    auto report = decode_report(collected->record);
    if (!report) {
        return failed_child(entry, std::move(collected->output), FailureKind::Exit,
                            fmt::format("process exited with status {} before reporting", status),
                            elapsed());
    }
    if (status != 0) {
        if (report->note_given) {
            quor_runtime::mark_backtrace_note_given();
        }
        return failed_child(entry, std::move(collected->output), FailureKind::Exit,
                            fmt::format("process exited with status {} after reporting", status),
                            report->duration);
    }
    return reported(entry, std::move(*report), std::move(collected->output));
}

}  // namespace quor_harness
