#include "isolation/child_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "isolation/child_protocol.hpp"
#include "isolation/fork_server.hpp"
#include "process/watch.hpp"
#include "quor/harness/internal/start_process.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/process.hpp"
#include "quor/runtime/test_context.hpp"
#include "verdict/invocation.hpp"
#include "verdict/result.hpp"

namespace quor_harness {
namespace {

using Clock = std::chrono::steady_clock;

struct ChildPipes {
    Pipe output;
    Pipe report;
};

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

// A test's process: forked by the fork server, which waits for it and kills it, or started
// afresh by the thread that runs the test, which alone reaps it.
using TestProcess = std::variant<ForkedProcess, ChildProcess>;

WatchedProcess& watched(TestProcess& process) {
    return std::visit([](auto& each) -> WatchedProcess& { return each; }, process);
}

struct Started {
    TestProcess process;
    ChildPipes pipes;  // the harness's ends: the writing ends are closed
};

// An error number when the process could not be started. Forked by the fork server when one
// runs, else started afresh from this program's file.
std::expected<Started, int> start_child(const TestEntry& entry, const ChildRequest& request,
                                        Clock::time_point started_at) {
    auto output = make_watched_pipe();
    if (!output) {
        return std::unexpected(output.error());
    }
    auto report = make_watched_pipe();
    if (!report) {
        return std::unexpected(report.error());
    }
    ChildPipes pipes{.output = std::move(*output), .report = std::move(*report)};
    std::vector<std::string> instructions = instruction_variables(
        {.test_name = std::string(entry.name),
         .stack_size = request.stack_size,
         .note_given = quor_runtime::backtrace_note_given(),
         .waiting_deadline = waiting_deadline(started_at, request.time_limit),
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
        process.emplace(std::in_place_type<ForkedProcess>, std::move(**forked));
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
        process.emplace(std::in_place_type<ChildProcess>, *child);
    }
    Started started{.process = std::move(*process), .pipes = std::move(pipes)};
    started.pipes.output.write.reset();
    started.pipes.report.write.reset();
    if (!request.capture) {
        started.pipes.output.read.reset();
    }
    return started;
}

CompletedTest failed_child(const TestEntry& entry, std::string output, ProcessFailure failure,
                           std::chrono::nanoseconds duration) {
    std::string with_line = with_final_line(std::move(output), failure.line);
    return CompletedTest{.entry = &entry,
                         .result = Failed{failure.kind, std::move(failure.line)},
                         .output = std::move(with_line),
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

// The test's process started and watched to its end; the error number when it could not be
// started.
std::expected<Watched, int> run_child(const TestEntry& entry, const ChildRequest& request,
                                      Clock::time_point started_at) {
    auto started = start_child(entry, request, started_at);
    if (!started) {
        return std::unexpected(started.error());
    }
    std::optional<Clock::time_point> deadline;
    if (request.time_limit) {
        deadline = started_at + *request.time_limit;
    }
    return watch(watched(started->process), started->pipes.output.read, started->pipes.report.read,
                 deadline);
}

}  // namespace

CompletedTest run_test_in_child(const TestEntry& entry, const ChildRequest& request) {
    // The test's thread in the harness: the test counts among the running tests while its
    // process runs.
    const quor_runtime::TestContext context(entry.name);
    auto started_at = Clock::now();
    const auto elapsed = [&] { return Clock::now() - started_at; };
    auto child = run_child(entry, request, started_at);
    if (const auto* lost = child ? std::get_if<LostSight>(&child->end) : nullptr;
        lost != nullptr && !lost->started) {
        // The server ended before it forked the process: the test has not run. Its process is
        // started afresh, as every later test's is.
        started_at = Clock::now();
        child = run_child(entry, request, started_at);
    }
    if (!child) {
        return failed_child(entry, "", start_failure("test's", child.error()), elapsed());
    }
    if (const auto* never = std::get_if<NeverStarted>(&child->end)) {
        return failed_child(entry, std::move(child->output), start_failure("test's", never->error),
                            elapsed());
    }
    auto report = decode_report(child->record);
    if (std::holds_alternative<LostSight>(child->end)) {
        // A process that had handed over its report keeps its result: it had finished.
        if (report) {
            return reported(entry, std::move(*report), std::move(child->output));
        }
        return failed_child(
            entry, std::move(child->output),
            {FailureKind::Harness, "the fork server ended before the test's process did"},
            elapsed());
    }
    const auto limit =
        request.time_limit ? fmt::format("{} seconds", request.time_limit->count()) : "";
    auto failure = end_failure(std::get<ProcessEnded>(child->end), child->killed_at_deadline,
                               report.has_value(), limit);
    if (failure && failure->kind == FailureKind::Exit && report) {
        // It exited with a failure status after it reported: for the time it measured.
        if (report->note_given) {
            quor_runtime::mark_backtrace_note_given();
        }
        return failed_child(entry, std::move(child->output), std::move(*failure), report->duration);
    }
    if (failure) {
        return failed_child(entry, std::move(child->output), std::move(*failure), elapsed());
    }
    return reported(entry, std::move(*report), std::move(child->output));
}

}  // namespace quor_harness
