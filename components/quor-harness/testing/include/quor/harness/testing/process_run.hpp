#pragma once
// Running a program as a child process, with its standard output and error collected.

#include <signal.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quor_harness_testing {

enum class StdoutMode {
    Collected,     // a file, read back afterwards
    Closed,        // descriptor 1 closed in the child
    ErrClosed,     // descriptor 2 closed in the child, standard output collected
    ReaderClosed,  // a pipe whose reading end is closed before the child starts
    // Descriptors 1 and 2 on one pipe, read while the child runs: `out` holds both streams as a
    // reader of `2>&1` sees them, `err` is empty.
    OnePipe,
    // Descriptor 1 on a pipe, read while the child runs; standard error collected.
    Pipe,
    // Descriptors 1 and 2 on a pseudo-terminal, read while the child runs: `out` holds what the
    // terminal received (its line discipline ends lines with "\r\n"), `err` is empty.
    Terminal,
};

struct ProcessRequest {
    std::string program;
    std::vector<std::string> arguments;  // without the program name
    // Set in the child's environment; every other variable starting with "QUOR_", and every
    // variable of a test runner's protocol (sharding, XML output...), is removed so that the
    // caller's settings cannot leak in.
    std::map<std::string, std::string> environment = {};
    StdoutMode stdout_mode = StdoutMode::Collected;
    // With OnePipe, Pipe or Terminal: once the output holds this text, the child is killed
    // (by `kill_signal`), unless it has ended first. Empty: the child runs to its end.
    std::string kill_once_seen = {};
    int kill_signal = SIGKILL;
    // With kill_once_seen: how long the output is read for once the child has ended, while
    // processes that outlive it may hold the pipe; unset: until every writer has closed it.
    std::optional<std::chrono::milliseconds> reading_after_the_end = std::nullopt;
    // The child's working directory; empty: the caller's.
    std::string working_directory = {};
};

struct ProcessResult {
    int status = -1;  // the exit status; -1 when the child did not exit normally
    int signal = 0;   // the signal that ended the child; 0 when it exited
    std::string out;
    std::string err;
    // The child was still running, and was killed, when its output first held `kill_once_seen`.
    bool killed_once_seen = false;
    // Every writer had closed the pipe when reading stopped.
    bool output_ended = false;
};

// Throws std::runtime_error when the child cannot be started.
// Every descriptor made here is close-on-exec, as the harness's own are: the child gets only its
// standard streams.
[[nodiscard]] ProcessResult run_process(const ProcessRequest& request);

}  // namespace quor_harness_testing
