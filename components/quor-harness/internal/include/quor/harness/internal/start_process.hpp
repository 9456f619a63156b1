#pragma once
// Starting a child process: one way for the harness (a test in a process of its own) and for
// its own test support (a program that a test runs). Not for users: the header is not installed.
//
// Every descriptor the harness makes is close-on-exec from the moment it exists (pipe2 and open
// with O_CLOEXEC), so a child started on one thread never holds a pipe or file that another
// thread made at the same time, whoever starts it: a child gets exactly the descriptors that its
// request names, and no lock is needed around a start.

#include <sys/types.h>

#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quor_harness {

// A descriptor of this process, closed with its owner.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool is_open() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

// Both ends close-on-exec. The error number when it cannot be made.
[[nodiscard]] std::expected<Pipe, int> make_pipe();

// The child's descriptor `child_fd` becomes a copy of this process's `fd`.
struct CopyDescriptor {
    int fd;
    int child_fd;
};
// The child's descriptor `child_fd` is closed.
struct CloseDescriptor {
    int child_fd;
};
using DescriptorAction = std::variant<CopyDescriptor, CloseDescriptor>;

struct StartRequest {
    std::string program;                        // the file executed
    std::vector<std::string> arguments;         // the whole list, the program's name first
    std::vector<std::string> environment;       // the whole environment, "NAME=value" each
    std::vector<DescriptorAction> descriptors;  // done in order before the program starts
    std::string working_directory = {};         // empty: this process's
    // Killed (SIGKILL) when the thread that started it ends, and so whenever this process ends,
    // however it ends: for a process that the starting thread waits for until it has ended.
    bool ends_with_starting_thread = false;
};

// This process's environment, "NAME=value" each.
[[nodiscard]] std::vector<std::string> current_environment();

// The child's process id, or the error number when it could not be started.
[[nodiscard]] std::expected<pid_t, int> start_process(const StartRequest& request);

}  // namespace quor_harness
