#include "quor/harness/testing/process_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "quor/harness/environment.hpp"

extern char** environ;

namespace quor_harness_testing {
namespace {

bool harness_setting(std::string_view variable) {
    const std::string_view name = variable.substr(0, variable.find('='));
    return name.starts_with("QUOR_")
           || std::ranges::find(quor_harness::environment_table, name,
                                &quor_harness::EnvironmentVariable::name)
                  != quor_harness::environment_table.end();
}

std::vector<std::string> child_environment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        if (!harness_setting(variable)) {
            variables.push_back(variable);
        }
    }
    for (const auto& [name, value] : overrides) {
        variables.push_back(name + "=" + value);
    }
    return variables;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// A file in the temporary directory, removed with its owner.
class TemporaryFile {
public:
    TemporaryFile() {
        std::string pattern = "/tmp/quor-harness-test-XXXXXX";
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) {
            throw std::runtime_error("cannot create a temporary file");
        }
        path_ = pattern;
    }
    ~TemporaryFile() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] std::string contents() const {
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
    bool killed = false;
    std::optional<int> wait_status;  // when the child was reaped while reading
};

// Reads the pipe until every writer has closed it. Once the text holds `kill_once_seen` (when
// not empty), kills the child if it is still running.
PipeRead read_to_end(int fd, pid_t child, const std::string& kill_once_seen) {
    PipeRead read;
    char block[4096];
    while (true) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return read;
        }
        read.text.append(block, static_cast<std::size_t>(got));
        if (!read.killed && !read.wait_status && !kill_once_seen.empty()
            && read.text.find(kill_once_seen) != std::string::npos) {
            int wait_status = 0;
            if (::waitpid(child, &wait_status, WNOHANG) == child) {
                read.wait_status = wait_status;
            } else {
                read.killed = ::kill(child, SIGKILL) == 0;
            }
        }
    }
}

}  // namespace

ProcessResult run_process(const ProcessRequest& request) {
    TemporaryFile out;
    TemporaryFile err;
    int pipe_ends[2] = {-1, -1};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (request.stdout_mode) {
        case StdoutMode::Collected:
            posix_spawn_file_actions_adddup2(&actions, out.fd(), STDOUT_FILENO);
            break;
        case StdoutMode::Closed: posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO); break;
        case StdoutMode::ErrClosed:
            posix_spawn_file_actions_adddup2(&actions, out.fd(), STDOUT_FILENO);
            break;
        case StdoutMode::ReaderClosed:
            if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
                throw std::runtime_error("cannot create a pipe");
            }
            ::close(pipe_ends[0]);
            pipe_ends[0] = -1;
            posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
            break;
        case StdoutMode::OnePipe:
        case StdoutMode::Pipe:
            if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
                throw std::runtime_error("cannot create a pipe");
            }
            posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
            break;
    }
    if (request.stdout_mode == StdoutMode::ErrClosed) {
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    } else if (request.stdout_mode == StdoutMode::OnePipe) {
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_adddup2(&actions, err.fd(), STDERR_FILENO);
    }
    if (!request.working_directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, request.working_directory.c_str());
    }

    std::vector<std::string> argument_texts{request.program};
    argument_texts.insert(argument_texts.end(), request.arguments.begin(), request.arguments.end());
    std::vector<std::string> environment_texts = child_environment(request.environment);
    auto argv = pointers(argument_texts);
    auto envp = pointers(environment_texts);

    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, request.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_ends[1] >= 0) {
        ::close(pipe_ends[1]);
    }
    if (spawned != 0) {
        if (pipe_ends[0] >= 0) {
            ::close(pipe_ends[0]);
        }
        throw std::runtime_error("cannot start " + request.program + ": " + std::strerror(spawned));
    }
    ProcessResult result;
    std::optional<int> reaped;
    if (pipe_ends[0] >= 0) {
        PipeRead read = read_to_end(pipe_ends[0], child, request.kill_once_seen);
        ::close(pipe_ends[0]);
        result.out = std::move(read.text);
        result.killed_once_seen = read.killed;
        reaped = read.wait_status;
    }
    int wait_status = reaped.value_or(0);
    while (!reaped && ::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    if (request.stdout_mode != StdoutMode::OnePipe) {
        result.err = err.contents();
    }
    if (request.stdout_mode != StdoutMode::OnePipe && request.stdout_mode != StdoutMode::Pipe) {
        result.out = out.contents();
    }
    return result;
}

}  // namespace quor_harness_testing
