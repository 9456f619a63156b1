/*
 * Starts programs with posix_spawn and supplies what a start needs, such as close-on-exec pipes
 * and a copy of the environment. A StartRequest becomes file actions and null-terminated pointer
 * arrays; the caller gets the child's process id or an error number, and waiting for the child is
 * left to it.
 */
#include "quor/harness/internal/start_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace quor_harness {
namespace {

// The result points into the strings of `texts`, which must outlive it unchanged; the null pointer
// marks the end of the array for posix_spawn.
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

}  // namespace

void FileDescriptor::reset() {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
}

std::expected<Pipe, int> make_pipe() {
    int ends[2] = {-1, -1};
    // Close-on-exec keeps both ends out of programs started later; a dup2 copy made for a child
    // does not carry the flag.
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const DescriptorAction& action : request.descriptors) {
        add_action(actions, action);
    }
    // The actions run in the child before the exec, so a relative program path is looked up from
    // this directory.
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
    // posix_spawn returns its error number rather than setting errno.
    if (spawned != 0) {
        return std::unexpected(spawned);
    }
    return child;
}

}  // namespace quor_harness
