// A tiny process for the process-level tests of the runtime; its first argument picks what its
// root does.

#include <csignal>
#include <stdexcept>
#include <string_view>

#include "quor/runtime/assert.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/print.hpp"
#include "quor/runtime/process.hpp"
#include "quor/runtime/test_context.hpp"
#include "quor/runtime/thread.hpp"

namespace {

void fail_on_a_named_thread() {
    auto thread = quor_runtime::spawn(
        [] {
            try {
                QUOR_ASSERT(1 > 2);
            } catch (const quor_runtime::TestAbort&) {
            }
        },
        {.name = "probe::worker"});
}

void root() {
    const auto arguments = quor_runtime::arguments();
    const std::string_view mode = arguments.size() > 1 ? std::string_view(arguments[1]) : "";
    if (mode == "return") {
        quor_runtime::print_stdout("returned\n");
    } else if (mode == "fail") {
        QUOR_ASSERT_EQ(1u, 2u);
    } else if (mode == "fail-twice") {
        fail_on_a_named_thread();
        QUOR_ASSERT(false);
    } else if (mode == "error-report") {
        quor_runtime::print_stdout(quor_runtime::report_form(quor_runtime::Error("boom")) + "\n");
    } else if (mode == "throw") {
        throw std::runtime_error("unexpected exception");
    } else if (mode == "write-closed-pipe") {
        // With SIGPIPE ignored, this is a failed write, not the death of the process.
        const bool written = quor_runtime::print_stdout(std::string(1 << 20, 'x'));
        quor_runtime::print_stderr(written ? "written\n" : "write failed\n");
    } else if (mode == "crash-outside-a-test") {
        quor_runtime::install_crash_reporting();
        std::raise(SIGSEGV);
    } else if (mode == "crash-in-a-test") {
        quor_runtime::install_crash_reporting();
        auto thread = quor_runtime::spawn([] {
            const quor_runtime::TestContext context("probe::crashes");
            // A thread the test starts is reported under the test's name too.
            auto inner = quor_runtime::spawn([] { std::raise(SIGFPE); });
        });
    } else {
        quor_runtime::print_stderr("unknown mode\n");
    }
}

}  // namespace

// Under a sanitizer the probe's crashes still end the process as bare crashes do: the sanitizer
// leaves the fatal signals to the program instead of reporting them its own way.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
}
extern "C" const char* __tsan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
}

int main(int argc, char** argv) {
    quor_runtime::start(&root, argc, argv);
}
