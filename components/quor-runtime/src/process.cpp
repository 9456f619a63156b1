#include "quor/runtime/process.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <vector>

#include "quor/runtime/failure.hpp"
#include "quor/runtime/print.hpp"
#include "quor/runtime/thread.hpp"

namespace quor_runtime {
namespace {

// The command line, from `start` on.
std::optional<std::vector<std::string>>& stored_arguments() {
    static std::optional<std::vector<std::string>> arguments;
    return arguments;
}

}  // namespace

std::span<const std::string> arguments() {
    if (const auto& stored = stored_arguments()) {
        return *stored;
    }
    return {};
}

bool started() {
    return stored_arguments().has_value();
}

void start(SuiteRoot root, int argc, char** argv) {
    // Writing to a closed pipe is then an ordinary write error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    stored_arguments().emplace(argv, argv + argc);
    set_current_thread_name("main");
    try {
        root();
    } catch (const TestAbort&) {
        // The failure hook has already reported it on standard error.
        std::exit(failure_exit_status);
    } catch (const std::exception& error) {
        print_stderr(std::string("error: ") + error.what() + "\n");
        std::exit(failure_exit_status);
    }
    std::exit(0);
}

}  // namespace quor_runtime
