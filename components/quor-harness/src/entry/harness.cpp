#include "quor/harness/harness.hpp"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "ends/run_end.hpp"
#include "entry/planned_run.hpp"
#include "isolation/fork_server.hpp"
#include "isolation/isolation.hpp"
#include "output/console_output.hpp"
#include "quor/runtime/process.hpp"
#include "settings/run_plan.hpp"

namespace quor_harness {
namespace {

// The command line comes from the process start. Without it, running every test would pass for
// a run of what the command line asked, whatever that was.
constexpr std::string_view without_process_start =
    "the harness was called without the process start, so it has no command line: call "
    "quor_harness::test_main(argc, argv) from main, or call the harness from the root given to "
    "quor_runtime::start(root, argc, argv)";

// With tests in processes of their own, the fork server is started now, from the settings that
// the run then carries out, while the process runs no thread of the harness's own and no test has
// run. Where its check at start finds that a fork cannot be made safe, each test's process is
// started afresh, as one line on standard error says.
void start_fork_server_if_planned(Registry registry,
                                  const std::expected<HarnessCommand, Refusal>& command) {
    const auto* plan = command ? std::get_if<RunPlan>(&*command) : nullptr;
    if (plan == nullptr || !plan->isolate || !plan->fork_server || plan->settings.list
        || !plan->settings.run_tests) {
        return;
    }
    if (const auto reason = start_fork_server(registry)) {
        (void)write_all(STDERR_FILENO,
                        fmt::format("warning: each test's process is started afresh, not forked "
                                    "by the fork server: {}\n",
                                    *reason));
    }
}

// The run, reported on the console's own descriptors, and all of its report out before the
// process ends.
int run_on_console(Registry registry, const std::expected<HarnessCommand, Refusal>& command,
                   const HarnessLimits& limits) {
    ConsoleOutput console;
    return run_as_planned(registry, command, console.out(), console.err(), limits);
}

// The status that this process ends with: the run's, or that of a test's own process when it
// was started to run one.
int run_in_this_process(Registry registry, const HarnessLimits& limits) {
    if (!quor_runtime::started()) {
        return end_run_on_standard_streams(Refusal{std::string(without_process_start)});
    }
    try {
        const Environment environment = Environment::of_process();
        run_as_child_if_asked(registry, environment);
        // Read once: the fork server starts from what the run then carries out.
        const auto command = read_settings(quor_runtime::arguments(), environment);
        start_fork_server_if_planned(registry, command);
        const int status = run_on_console(registry, command, limits);
        stop_fork_server();
        return status;
    } catch (const std::exception& error) {
        // Once the console is gone, and everything it held is out.
        return end_run_on_standard_streams(EscapedException{error.what()});
    }
}

}  // namespace

void test_main_static(Registry registry) {
    test_main_static_with_limits(registry, HarnessLimits{});
}

void test_main_static_with_limits(Registry registry, const HarnessLimits& limits) {
    std::exit(run_in_this_process(registry, limits));
}

}  // namespace quor_harness
