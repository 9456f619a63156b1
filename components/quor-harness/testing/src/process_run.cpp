/*
 * Runs a program as a child process and returns its output and how it ended. The child's standard
 * output and error go to temporary files, a pipe or a pseudo-terminal, or are closed, as the
 * request's mode says. A pipe or terminal is read while the child runs, and the child can be
 * killed once a given text has appeared; the files are read after it has been waited for. The
 * reading loop may reap the child itself, and then hands its wait status on, since a child can be
 * waited for only once.
 */
#include "quor/harness/testing/process_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "quor/harness/environment.hpp"
#include "quor/harness/internal/start_process.hpp"

namespace quor_harness_testing {
namespace {

// Takes a whole "NAME=value" entry. Without an equals sign `find` gives npos, and the whole text
// counts as the name.
bool harness_setting(std::string_view variable) {
    const std::string_view name = variable.substr(0, variable.find('='));
    return name.starts_with("QUOR_")
           || std::ranges::find(quor_harness::environment_table, name,
                                &quor_harness::EnvironmentVariable::name)
                  != quor_harness::environment_table.end();
}

std::vector<std::string> child_environment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> variables = quor_harness::current_environment();
    // Done before the overrides are added: the settings of the surrounding run are dropped, while
    // those the request names reach the child.
    std::erase_if(variables, harness_setting);
    for (const auto& [name, value] : overrides) {
        variables.push_back(name + "=" + value);
    }
    return variables;
}

// A file in the temporary directory, removed with its owner.
class TemporaryFile {
public:
    TemporaryFile() {
        std::string pattern = "/tmp/quor-harness-test-XXXXXX";
        // Replaces the X's in place, so `pattern` holds the real path afterwards. O_CLOEXEC keeps
        // this descriptor from staying open in a program that is started.
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) {
            throw std::runtime_error("cannot create a temporary file");
        }
        path_ = pattern;
    }
    ~TemporaryFile() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    // A copy would close the same descriptor and remove the same file a second time.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] std::string contents() const {
        // Opens the path anew and so reads from the start, wherever writing has left the offset of
        // `fd_`.
        std::ifstream stream(path_, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

private:
    int fd_ = -1;
    std::string path_;
};

// What the reader of a child's pipe saw.
struct PipeRead {
    std::string text;
    // Set only when the reader's own kill succeeded; a child found to have ended already leaves it
    // false.
    bool killed = false;
    std::optional<int> wait_status;  // when the child was reaped while reading
    bool ended = false;              // every writer closed the pipe
    // Once the killed child has ended, when reading stops.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Once the child has been killed and has ended, waits for more of the pipe for at most
// `reading_after_the_end`; false when nothing came.
bool more_comes(int fd, pid_t child, PipeRead& read, const ProcessRequest& request) {
    using Clock = std::chrono::steady_clock;
    // Without a kill or a limit, the caller goes straight to its blocking read.
    if (!read.killed || !request.reading_after_the_end) {
        return true;
    }
    // The first call after the kill waits for the child to end and only then starts the clock.
    // Later calls find the status set and keep the same deadline, so the limit covers all further
    // reading together: with 200 ms allowed and 150 ms gone, the next wait is 50 ms at most.
    if (!read.wait_status) {
        int wait_status = 0;
        while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
        }
        read.wait_status = wait_status;
        read.deadline = Clock::now() + *request.reading_after_the_end;
    }
    // Rounded up, so that a remaining 0.4 ms still gives a wait of 1 ms instead of counting as
    // over.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*read.deadline - Clock::now()).count();
    pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
    // A closed pipe also makes `poll` return a positive number, and the read that follows then
    // sees the end.
    return left > 0 && ::poll(&watched, 1, static_cast<int>(left)) > 0;
}

// Reads the pipe (or terminal) until every writer has closed it. Once the text holds
// `kill_once_seen` (when not empty), kills the child if it is still running.
PipeRead read_to_end(int fd, pid_t child, const ProcessRequest& request) {
    PipeRead read;
    char block[4096];
    while (more_comes(fd, child, read, request)) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the pipe. An error stops reading too but leaves `ended` false, as
        // happens on a Linux terminal once its writers are gone, where the read fails with EIO.
        if (got <= 0) {
            read.ended = got == 0;
            return read;
        }
        read.text.append(block, static_cast<std::size_t>(got));
        // The whole text is searched, not just the new block, since the words looked for may be
        // split between two reads.
        if (!read.killed && !read.wait_status && !request.kill_once_seen.empty()
            && read.text.find(request.kill_once_seen) != std::string::npos) {
            int wait_status = 0;
            // Asks without waiting whether the child has ended. If so, this call has reaped it and
            // its status must be kept; if not, its process number is still its own, and the signal
            // cannot reach another process.
            if (::waitpid(child, &wait_status, WNOHANG) == child) {
                read.wait_status = wait_status;
            } else {
                read.killed = ::kill(child, request.kill_signal) == 0;
            }
        }
    }
    return read;
}

quor_harness::Pipe pipe_or_throw() {
    auto pipe = quor_harness::make_pipe();
    if (!pipe) {
        throw std::runtime_error("cannot create a pipe");
    }
    return std::move(*pipe);
}

// A pseudo-terminal: `read` its controlling side, `write` the terminal a child writes to.
quor_harness::Pipe terminal_or_throw() {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    quor_harness::FileDescriptor controller(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    std::array<char, 128> name{};
    // The order counts: the terminal side can be opened only after it has been granted and
    // unlocked, and `name` is filled last, for the open below.
    if (!controller.is_open() || ::grantpt(controller.get()) != 0
        || ::unlockpt(controller.get()) != 0
        || ::ptsname_r(controller.get(), name.data(), name.size()) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    quor_harness::FileDescriptor terminal(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal.is_open()) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    return {.read = std::move(controller), .write = std::move(terminal)};
}

}  // namespace

// A child that fails or is killed is reported in the result; an exception means that a file, pipe
// or terminal could not be made or the program could not be started.
ProcessResult run_process(const ProcessRequest& request) {
    using quor_harness::CloseDescriptor;
    using quor_harness::CopyDescriptor;
    TemporaryFile out;
    TemporaryFile err;
    // The reading end stays open only for OnePipe, Pipe and Terminal.
    quor_harness::Pipe pipe;
    std::vector<quor_harness::DescriptorAction> descriptors;
    switch (request.stdout_mode) {
        case StdoutMode::Collected:
            descriptors.emplace_back(CopyDescriptor{.fd = out.fd(), .child_fd = STDOUT_FILENO});
            break;
        case StdoutMode::Closed:
            descriptors.emplace_back(CloseDescriptor{.child_fd = STDOUT_FILENO});
            break;
        // Standard output as for Collected; standard error is closed further down.
        case StdoutMode::ErrClosed:
            descriptors.emplace_back(CopyDescriptor{.fd = out.fd(), .child_fd = STDOUT_FILENO});
            break;
        case StdoutMode::ReaderClosed:
            pipe = pipe_or_throw();
            // Closed before the child starts, so its first write already finds no reader: SIGPIPE,
            // or EPIPE where that signal is ignored.
            pipe.read.reset();
            descriptors.emplace_back(
                CopyDescriptor{.fd = pipe.write.get(), .child_fd = STDOUT_FILENO});
            break;
        case StdoutMode::OnePipe:
            pipe = pipe_or_throw();
            descriptors.emplace_back(
                CopyDescriptor{.fd = pipe.write.get(), .child_fd = STDOUT_FILENO});
            break;
        case StdoutMode::Pipe:
            pipe = pipe_or_throw();
            descriptors.emplace_back(
                CopyDescriptor{.fd = pipe.write.get(), .child_fd = STDOUT_FILENO});
            break;
        case StdoutMode::Terminal:
            pipe = terminal_or_throw();
            descriptors.emplace_back(
                CopyDescriptor{.fd = pipe.write.get(), .child_fd = STDOUT_FILENO});
            break;
    }
    // Standard error goes where standard output does for OnePipe and Terminal.
    const bool errors_on_the_pipe =
        request.stdout_mode == StdoutMode::OnePipe || request.stdout_mode == StdoutMode::Terminal;
    const bool read_while_running = errors_on_the_pipe || request.stdout_mode == StdoutMode::Pipe;
    if (request.stdout_mode == StdoutMode::ErrClosed) {
        descriptors.emplace_back(CloseDescriptor{.child_fd = STDERR_FILENO});
    } else if (errors_on_the_pipe) {
        descriptors.emplace_back(CopyDescriptor{.fd = pipe.write.get(), .child_fd = STDERR_FILENO});
    } else {
        descriptors.emplace_back(CopyDescriptor{.fd = err.fd(), .child_fd = STDERR_FILENO});
    }

    // The program's name is also its argument zero.
    std::vector<std::string> arguments{request.program};
    arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
    const auto child =
        quor_harness::start_process({.program = request.program,
                                     .arguments = std::move(arguments),
                                     .environment = child_environment(request.environment),
                                     .descriptors = std::move(descriptors),
                                     .working_directory = request.working_directory});
    // Must come before reading: while this process held a writing end itself, the pipe would never
    // report its end.
    pipe.write.reset();
    if (!child) {
        throw std::runtime_error("cannot start " + request.program + ": "
                                 + std::strerror(child.error()));
    }
    ProcessResult result;
    std::optional<int> reaped;
    // False for the file modes, which open no pipe, and for ReaderClosed, whose reading end is
    // already gone.
    if (pipe.read.is_open()) {
        PipeRead read = read_to_end(pipe.read.get(), *child, request);
        pipe.read.reset();
        result.out = std::move(read.text);
        result.killed_once_seen = read.killed;
        result.output_ended = read.ended;
        reaped = read.wait_status;
    }
    int wait_status = reaped.value_or(0);
    // Skipped when the reader has reaped the child; otherwise waits for its end, again after each
    // interruption by a signal.
    while (!reaped && ::waitpid(*child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives status 3 and signal 0; death by SIGKILL gives status -1 and signal 9.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    // Closed and ReaderClosed come here too and get an empty text, as nothing was directed to the
    // file.
    if (!read_while_running) {
        result.out = out.contents();
    }
    // On a shared pipe or terminal the error text is already in `result.out`, mixed with the
    // output in the order it arrived.
    if (!errors_on_the_pipe) {
        result.err = err.contents();
    }
    return result;
}

}  // namespace quor_harness_testing
