/*
 * Runs a test in a fresh process of the same program and turns the way that process ended into a
 * CompletedTest. In the parent, run_test_in_child starts the process, collect gathers its output
 * and its result record until it has ended, and the wait status and the decoded record together
 * decide the result. In the child, run_as_child_if_asked finds the test named in the environment,
 * runs it on a thread of its own, writes the record to descriptor 3 and ends the process. Parent
 * and child share the record's format, so encode_result and decode_result must change together.
 */
#include "isolation.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "decimal.hpp"
#include "invocation.hpp"
#include "quor/harness/output_sink.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/process.hpp"
#include "quor/runtime/thread.hpp"
#include "thread_count.hpp"

extern char** environ;

namespace quor_harness {
namespace {

using Clock = std::chrono::steady_clock;

// The internal request to a child; not for users.
constexpr std::string_view child_test_variable = "QUOR_HARNESS_CHILD_TEST";
// Its presence alone tells the child that the backtrace note was already given; the value is not
// looked at.
constexpr std::string_view child_note_variable = "QUOR_HARNESS_CHILD_NOTE_GIVEN";
// The child's end of the result pipe.
constexpr int result_fd = 3;
// decode_result refuses a record that does not begin with exactly this text.
constexpr std::string_view result_header = "quor-test-result 1\n";

// How often the parent looks whether its child has ended, when a descriptor it reads is held
// open by a process the test left behind.
constexpr int exit_check_milliseconds = 100;

// ---- The result record: header, kind, note given (0/1), duration in ns, failure kind (empty
// unless failed), then the message.

std::string encode_result(const CompletedTest& test) {
    struct Fields {
        std::string_view kind;
        std::string_view message;
        std::string_view failure_kind;
    };
    const Fields fields = std::visit(
        [](const auto& r) -> Fields {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Passed>) {
                return {"passed", "", ""};
            } else if constexpr (std::is_same_v<R, Failed>) {
                return {"failed", r.message, failure_kind_name(r.kind)};
            } else if constexpr (std::is_same_v<R, FailedWithMessage>) {
                return {"failed-with-message", r.message, failure_kind_name(r.kind)};
            } else if constexpr (std::is_same_v<R, Ignored>) {
                return {"ignored", "", ""};
            } else {
                // A new alternative of TestResult stops the build here instead of being sent as an
                // exceeded time limit.
                static_assert(std::is_same_v<R, TimeLimitExceeded>);
                return {"time-limit-exceeded", "", ""};
            }
        },
        test.result);
    // The message comes last because it may hold newlines of its own. A test that passed in 1500
    // ns with no note given is sent as the header, then "passed\n0\n1500\n\n" with nothing after
    // it.
    return fmt::format("{}{}\n{}\n{}\n{}\n{}", result_header, fields.kind,
                       quor_runtime::backtrace_note_given() ? 1 : 0, test.duration.count(),
                       fields.failure_kind, fields.message);
}

struct DecodedResult {
    TestResult result;
    bool note_given = false;
    std::chrono::nanoseconds duration{};
};

// Takes the line off the front of `text` along with its newline. Without a newline it returns
// nothing and leaves `text` as it was.
std::optional<std::string_view> next_line(std::string_view& text) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

// Takes four lines off after the header and keeps whatever is left as the message. It returns
// nothing for a record that ends before the message begins, which the parent reports as a process
// that exited before reporting.
std::optional<DecodedResult> decode_result(std::string_view text, const TestEntry& entry) {
    if (!text.starts_with(result_header)) {
        return std::nullopt;
    }
    text.remove_prefix(result_header.size());
    const auto kind = next_line(text);
    const auto note = next_line(text);
    const auto duration = next_line(text);
    const auto failure_kind_line = next_line(text);
    if (!kind || !note || !duration || !failure_kind_line) {
        return std::nullopt;
    }
    // The line is empty for a test that did not fail, so a missing failure kind is refused only in
    // the branches that need one.
    const auto failure_kind = failure_kind_named(*failure_kind_line);
    const auto nanoseconds = parse_decimal(*duration);
    if (!nanoseconds || (*note != "0" && *note != "1")) {
        return std::nullopt;
    }
    DecodedResult decoded{.result = Passed{},
                          .note_given = *note == "1",
                          .duration = std::chrono::nanoseconds(*nanoseconds)};
    if (*kind == "passed") {
        decoded.result = Passed{};
    } else if (*kind == "failed" && failure_kind) {
        decoded.result = Failed{*failure_kind, std::string(text)};
    } else if (*kind == "failed-with-message" && failure_kind) {
        decoded.result = FailedWithMessage{std::string(text), *failure_kind};
    } else if (*kind == "ignored") {
        // The ignore message is not in the record; it comes from the parent's own registry entry.
        decoded.result = Ignored{entry.ignore_message};
    } else if (*kind == "time-limit-exceeded") {
        decoded.result = TimeLimitExceeded{};
    } else {
        return std::nullopt;
    }
    return decoded;
}

// ---- The parent's side.

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Swapping hands the old descriptor to `other`, whose destructor closes it.
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() { reset(); }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

// Both ends close on exec, so a child started at the same time from another thread does not
// inherit them and hold the pipe open. Only the reading end is non-blocking: read_available relies
// on that to stop when the pipe is empty, while the child's writes still block as usual.
std::optional<Pipe> make_pipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

// Copies this process's environment without the three variables the harness sets itself, then adds
// those that apply. An inherited minimum stack size is therefore dropped even when the request
// names none.
std::vector<std::string> child_environment(const TestEntry& entry, const ChildRequest& request) {
    const auto is_replaced = [](std::string_view variable) {
        for (const std::string_view name :
             {child_test_variable, child_note_variable, min_stack_variable}) {
            // The '=' must follow the name directly, so a variable whose longer name merely begins
            // with one of these is kept.
            if (variable.starts_with(name) && variable.substr(name.size()).starts_with('=')) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> variables;
    for (char** entry_text = environ; *entry_text != nullptr; ++entry_text) {
        if (!is_replaced(*entry_text)) {
            variables.emplace_back(*entry_text);
        }
    }
    variables.push_back(fmt::format("{}={}", child_test_variable, entry.name));
    if (quor_runtime::backtrace_note_given()) {
        variables.push_back(fmt::format("{}=1", child_note_variable));
    }
    if (request.stack_size) {
        variables.push_back(fmt::format("{}={}", min_stack_variable, *request.stack_size));
    }
    return variables;
}

// The pointers lead into the strings of `texts`, which must stay alive and unchanged until the
// process has been started. The null at the end is how argv and envp mark their end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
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
        // Zero bytes means end of file. An error other than an interruption or an empty pipe also
        // gives false below, so the caller closes the descriptor.
        if (count == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// `wait_status` is as waitpid() fills it in and has to be read through the W... macros.
// `killed_for_time` is set once SIGKILL has been sent.
struct ChildEnd {
    int wait_status = 0;
    bool killed_for_time = false;
};

// Collects both pipes until the child has ended, killing it when it runs over its time limit.
ChildEnd collect(pid_t child, Descriptor& output, Descriptor& result, std::string& output_text,
                 std::string& result_text, std::optional<Clock::time_point> deadline) {
    ChildEnd end;
    while (true) {
        const bool reading = output.get() >= 0 || result.get() >= 0;
        // With both pipes closed and no deadline left to enforce, nothing remains to be watched,
        // and the blocking wait after the loop suffices. While a deadline is pending the loop goes
        // on, poll() serving only as a pause of 100 ms.
        if (!reading && (!deadline || end.killed_for_time)) {
            break;
        }
        std::array<pollfd, 2> watched{};
        nfds_t count = 0;
        for (const Descriptor* fd : {&output, &result}) {
            if (fd->get() >= 0) {
                watched[count++] = {.fd = fd->get(), .events = POLLIN, .revents = 0};
            }
        }
        ::poll(watched.data(), count, exit_check_milliseconds);
        if (output.get() >= 0 && !read_available(output.get(), output_text)) {
            output.reset();
        }
        if (result.get() >= 0 && !read_available(result.get(), result_text)) {
            result.reset();
        }
        // The child is not reaped before the waitpid() below, so its process id cannot have passed
        // to another process. The flag keeps the signal from being sent twice; the loop then goes
        // on until the killed child is reaped.
        if (!end.killed_for_time && deadline && Clock::now() >= *deadline) {
            ::kill(child, SIGKILL);
            end.killed_for_time = true;
        }
        // A process the test left behind may hold the pipes open after the child has ended.
        if (::waitpid(child, &end.wait_status, WNOHANG) == child) {
            // The child may have written between the reads above and its end, so both pipes are
            // emptied once more. Waiting for end of file instead could last as long as a process
            // left behind.
            if (output.get() >= 0) {
                (void)read_available(output.get(), output_text);
            }
            if (result.get() >= 0) {
                (void)read_available(result.get(), result_text);
            }
            return end;
        }
    }
    while (::waitpid(child, &end.wait_status, 0) < 0 && errno == EINTR) {
    }
    return end;
}

// Puts the line on its own row: output "abc" and line "x" give "abc\nx\n", and empty output gives
// just "x\n".
std::string with_final_line(std::string output, std::string_view line) {
    if (!output.empty() && !output.ends_with('\n')) {
        output.push_back('\n');
    }
    return output.append(line).append("\n");
}

// The line serves both as the failure's message and as the last line of the test's output.
CompletedTest failed_child(const TestEntry& entry, std::string output, FailureKind kind,
                           std::string_view line, std::chrono::nanoseconds duration) {
    return CompletedTest{.entry = &entry,
                         .result = Failed{kind, std::string(line)},
                         .output = with_final_line(std::move(output), line),
                         .duration = duration};
}

std::string program_name() {
    const auto arguments = quor_runtime::arguments();
    return arguments.empty() ? std::string("tests") : arguments.front();
}

// ---- The child's side.

const TestEntry* find_test(Registry registry, std::string_view name) {
    const auto found = std::ranges::find(registry, name, &TestEntry::name);
    return found == registry.end() ? nullptr : *found;
}

// _exit() does not flush stdio buffers, so they are written out first; otherwise buffered output
// of the test would be lost.
[[noreturn]] void end_child(int status) {
    std::fflush(nullptr);
    // Not exit(): threads the test left running must not meet the destructors of statics.
    ::_exit(status);
}

}  // namespace

// An empty optional means in-process, an error a bad time limit. The limit is looked at only once
// isolation is on, so a malformed one goes unnoticed in an in-process run.
std::expected<std::optional<Isolation>, std::string> read_isolation(
    const RunSettings& settings, const Environment& environment) {
    const auto isolate = environment.get(isolate_variable);
    if (!isolate || *isolate == "0" || settings.force_run_in_process) {
        return std::nullopt;
    }
    Isolation isolation;
    if (const auto limit = environment.get(test_timeout_variable)) {
        const auto seconds = parse_decimal(*limit);
        // The upper bound keeps the later arithmetic in range: 1,000,000,000 seconds are 10^18
        // nanoseconds, and a signed 64-bit count holds about 9.2 * 10^18.
        if (!seconds || *seconds == 0 || *seconds > 1'000'000'000) {
            return std::unexpected(
                fmt::format("{} is \"{}\", but it should be a positive number of seconds",
                            test_timeout_variable, *limit));
        }
        isolation.time_limit = std::chrono::seconds(*seconds);
    }
    return isolation;
}

CompletedTest run_test_in_child(const TestEntry& entry, const ChildRequest& request) {
    // Taken before the pipes and the process are made, so the time limit covers starting the child
    // too.
    const auto started = Clock::now();
    const auto elapsed = [&] { return Clock::now() - started; };
    auto output_pipe = make_pipe();
    auto result_pipe = make_pipe();
    if (!output_pipe || !result_pipe) {
        return failed_child(
            entry, "", FailureKind::Harness,
            fmt::format("the test's process could not be started: {}", std::strerror(errno)),
            elapsed());
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 does not close on exec, unlike the pipe's own descriptors, so the
    // child's new program still has it.
    posix_spawn_file_actions_adddup2(&actions, result_pipe->write.get(), result_fd);
    if (request.capture) {
        posix_spawn_file_actions_adddup2(&actions, output_pipe->write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output_pipe->write.get(), STDERR_FILENO);
    }
    // The child gets only a program name as its argument; which test to run is told through the
    // environment.
    std::vector<std::string> argument_texts{program_name()};
    std::vector<std::string> environment_texts = child_environment(entry, request);
    auto argv = pointers(argument_texts);
    auto envp = pointers(environment_texts);
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its writing ends, or the pipes would never reach end of file when
    // the child closes its own.
    output_pipe->write.reset();
    result_pipe->write.reset();
    // posix_spawn() returns the error number itself, so the message is made from `spawned` and not
    // from errno.
    if (spawned != 0) {
        return failed_child(
            entry, "", FailureKind::Harness,
            fmt::format("the test's process could not be started: {}", std::strerror(spawned)),
            elapsed());
    }
    // Nothing was connected to this pipe, so collect is left with the result pipe alone.
    if (!request.capture) {
        output_pipe->read.reset();
    }

    std::string output;
    std::string record;
    const auto deadline =
        request.time_limit ? std::optional(started + *request.time_limit) : std::nullopt;
    const ChildEnd end =
        collect(child, output_pipe->read, result_pipe->read, output, record, deadline);

    // Checked before the signal, since a child killed for time also counts as ended by SIGKILL and
    // would be reported as a crash.
    if (end.killed_for_time) {
        return failed_child(
            entry, std::move(output), FailureKind::TimeLimit,
            fmt::format("process killed after {} seconds", request.time_limit->count()), elapsed());
    }
    if (WIFSIGNALED(end.wait_status)) {
        const int signal_number = WTERMSIG(end.wait_status);
        return failed_child(entry, std::move(output), FailureKind::Crash,
                            fmt::format("process ended by signal {} ({})", signal_number,
                                        quor_runtime::signal_description(signal_number)),
                            elapsed());
    }
    const int status = WIFEXITED(end.wait_status) ? WEXITSTATUS(end.wait_status) : -1;
    const auto decoded = decode_result(record, entry);
    if (!decoded) {
        return failed_child(entry, std::move(output), FailureKind::Exit,
                            fmt::format("process exited with status {} before reporting", status),
                            elapsed());
    }
    // Remembered here so that child_environment tells children started later that the note has
    // been given.
    if (decoded->note_given) {
        quor_runtime::mark_backtrace_note_given();
    }
    // A failure status after the record overrides even a passed result, but the duration stays the
    // one the child measured.
    if (status != 0) {
        return failed_child(entry, std::move(output), FailureKind::Exit,
                            fmt::format("process exited with status {} after reporting", status),
                            decoded->duration);
    }
    return CompletedTest{.entry = &entry,
                         .result = decoded->result,
                         .output = std::move(output),
                         .duration = decoded->duration};
}

void run_as_child_if_asked(Registry registry, const Environment& environment) {
    const auto name = environment.get(child_test_variable);
    if (!name) {
        return;
    }
    const TestEntry* entry = find_test(registry, *name);
    if (entry == nullptr) {
        (void)write_all(STDERR_FILENO, fmt::format("error: no test is named {}\n", *name));
        end_child(quor_runtime::failure_exit_status);
    }
    // Set before the test runs, so that the child starts from what the parent knew when it was
    // started.
    if (environment.get(child_note_variable)) {
        quor_runtime::mark_backtrace_note_given();
    }
    quor_runtime::install_crash_reporting();
    // Output is captured by the parent, at the descriptors.
    std::optional<CompletedTest> completed;
    // Declared before the thread, like the stack below, because the thread uses this memory until
    // it is joined.
    std::vector<std::byte> signal_stack(quor_runtime::signal_stack_size());
    // On the same kind of stack as a test run in-process.
    const quor_runtime::ThreadStack stack(worker_stack_size(environment)
                                              .value_or(std::nullopt)
                                              .value_or(quor_runtime::default_stack_size()));
    auto thread = quor_runtime::spawn(
        [&] { completed = run_test_here(*entry, nullptr); },
        {.name = std::string(entry->name), .stack = stack.memory(), .signal_stack = signal_stack});
    (void)thread.join();
    // Still empty when the thread ended without run_test_here returning a result; the parent then
    // finds no record and reports the exit status.
    if (!completed) {
        end_child(quor_runtime::failure_exit_status);
    }
    const bool reported = write_all(result_fd, encode_result(*completed)).has_value();
    ::close(result_fd);
    // Status 0 means that the record was handed over, not that the test passed. A failed test ends
    // with 0 as well, because the parent would read another status as an exit after reporting and
    // lose the test's own failure.
    end_child(reported ? 0 : quor_runtime::failure_exit_status);
}

}  // namespace quor_harness
