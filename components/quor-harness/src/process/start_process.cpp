#include "quor/harness/internal/start_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace quor_harness {
namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

void add_action(posix_spawn_file_actions_t& actions, const DescriptorAction& action) {
    if (const auto* copy = std::get_if<CopyDescriptor>(&action)) {
        posix_spawn_file_actions_adddup2(&actions, copy->fd, copy->child_fd);
    } else {
        posix_spawn_file_actions_addclose(&actions, std::get<CloseDescriptor>(action).child_fd);
    }
}

// In the child of fork(), in a process that may run other threads: async-signal-safe calls
// alone. Ends the process with 127, its error number written to `error_fd`, where it cannot start
// the program.
[[noreturn]] void become_program(const StartRequest& request, char* const* argv, char* const* envp,
                                 pid_t parent, int error_fd) {
    const auto fail = [error_fd](int error) {
        (void)::write(error_fd, &error, sizeof error);
        ::_exit(127);
    };
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        fail(errno);
    }
    if (::getppid() != parent) {
        ::_exit(127);  // the starting thread's process has ended: nobody waits for this one
    }
    for (const DescriptorAction& action : request.descriptors) {
        if (const auto* copy = std::get_if<CopyDescriptor>(&action)) {
            // As posix_spawn's copy: the same number stays open across the exec.
            const int copied = copy->fd == copy->child_fd ? ::fcntl(copy->fd, F_SETFD, 0)
                                                          : ::dup2(copy->fd, copy->child_fd);
            if (copied < 0) {
                fail(errno);
            }
        } else {
            ::close(std::get<CloseDescriptor>(action).child_fd);
        }
    }
    if (!request.working_directory.empty() && ::chdir(request.working_directory.c_str()) != 0) {
        fail(errno);
    }
    ::execve(request.program.c_str(), argv, envp);
    fail(errno);
    ::_exit(127);
}

// start_process for a process that ends with the starting thread: posix_spawn cannot ask for
// that, so fork() and exec, the parent-death signal set in between. A pipe closed by the exec
// brings back the error of a start that failed.
std::expected<pid_t, int> fork_and_exec(const StartRequest& request, char* const* argv,
                                        char* const* envp) {
    auto errors = make_pipe();
    if (!errors) {
        return std::unexpected(errors.error());
    }
    // Above every descriptor that the child is given, which would take its number.
    int highest = STDERR_FILENO;
    for (const DescriptorAction& action : request.descriptors) {
        std::visit([&](const auto& each) { highest = std::max(highest, each.child_fd); }, action);
    }
    FileDescriptor error_end(::fcntl(errors->write.get(), F_DUPFD_CLOEXEC, highest + 1));
    if (!error_end.is_open()) {
        return std::unexpected(errno);
    }
    errors->write.reset();
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        become_program(request, argv, envp, parent, error_end.get());
    }
    if (child < 0) {
        return std::unexpected(errno);
    }
    error_end.reset();
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(errors->read.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof error)) {
        return child;
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(error);
}

}  // namespace

void FileDescriptor::reset() {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
}

std::expected<Pipe, int> make_pipe() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::unexpected(errno);
    }
    return Pipe{.read = FileDescriptor(ends[0]), .write = FileDescriptor(ends[1])};
}

std::vector<std::string> current_environment() {
    std::vector<std::string> variables;
    for (char** assignment = environ; *assignment != nullptr; ++assignment) {
        variables.emplace_back(*assignment);
    }
    return variables;
}

std::expected<pid_t, int> start_process(const StartRequest& request) {
    if (request.ends_with_starting_thread) {
        std::vector<std::string> arguments = request.arguments;
        std::vector<std::string> environment = request.environment;
        const auto argv = pointers(arguments);
        const auto envp = pointers(environment);
        return fork_and_exec(request, argv.data(), envp.data());
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const DescriptorAction& action : request.descriptors) {
        add_action(actions, action);
    }
    if (!request.working_directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, request.working_directory.c_str());
    }
    std::vector<std::string> arguments = request.arguments;
    std::vector<std::string> environment = request.environment;
    auto argv = pointers(arguments);
    auto envp = pointers(environment);
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, request.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::unexpected(spawned);
    }
    return child;
}

}  // namespace quor_harness
