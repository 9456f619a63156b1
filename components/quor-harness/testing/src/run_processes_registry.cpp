#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "quor/harness/property.hpp"
#include "quor/harness/registered_tests.hpp"
#include "quor/harness/registration.hpp"
#include "quor/harness/testing/fault_registry.hpp"
#include "quor/runtime/assert.hpp"

// ---- Tests that hang, in a test and in a property's case: the lifetime registry.

namespace quor_harness_lifetime {

using quor_harness::TestOutcome;

namespace {

// Straight to descriptor 1, for a reader of the run's output without capture (and in a case's
// process, whose printing the case's own capture would otherwise keep), then a wait far longer
// than a run of the harness's tests. In steps of a tenth of a second: ThreadSanitizer holds a
// signal that reaches a sleeping thread until its sleep returns.
void say_and_hang(std::string_view line) {
    (void)::write(STDOUT_FILENO, line.data(), line.size());
    for (int step = 0; step < quor_harness_fault::sleep_seconds * 10; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

namespace hangs {

QUOR_TEST(in_its_test) {
    say_and_hang("hanging in its test\n");
    return TestOutcome{};
}

constexpr quor_harness::PropertyOptions in_a_process{.isolate_cases = true,
                                                     .case_time_limit = std::chrono::minutes(10)};

QUOR_PROPERTY_WITH(in_a_case, in_a_process, quor_harness::gen::integers(0, 1))(int) {
    say_and_hang("hanging in a case\n");
    return {};
}

}  // namespace hangs

}  // namespace quor_harness_lifetime

// ---- Tests that kill the fork server under tests that have finished: the server-loss registry.

namespace quor_harness_server_loss {

using quor_harness::TestOutcome;

namespace {

// Set when the program starts: a process forked by the fork server keeps the number of the one
// that started the program here.
const pid_t started_program = ::getpid();

bool forked_by_the_server() {
    return ::getpid() != started_program;
}

// The state letter of a process ('R', 'S', 'T', 'Z'...), from /proc; '\0' once it is gone.
char state_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto name_end = text.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= text.size() ? '\0' : text[name_end + 2];
}

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto name_end = text.rfind(')');
    return name_end == std::string::npos ? 0 : std::atoi(text.c_str() + name_end + 4);
}

// The processes whose parent is `parent`, but this one.
std::vector<pid_t> siblings_under(pid_t parent) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        if (pid != ::getpid() && parent_of(pid) == parent) {
            found.push_back(pid);
        }
    }
    return found;
}

// Looks every millisecond, for ten seconds at most.
template <typename Condition>
bool comes_true(Condition condition) {
    for (int look = 0; look < 10'000; ++look) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

// With the fork server and two threads, the first two run at once. The first returns once the
// second has stopped the server, so that its process reports and ends where the server cannot
// reap it; the second kills the server once that process has ended, which ends its own process
// with the server; the third starts once both are over.
namespace server {

QUOR_TEST(finishes_while_it_is_stopped) {
    QUOR_ASSERT(forked_by_the_server());
    const pid_t server = ::getppid();
    QUOR_ASSERT(comes_true([&] { return state_of(server) == 't' || state_of(server) == 'T'; }));
    return TestOutcome{};
}

QUOR_TEST(is_killed_by_a_test) {
    QUOR_ASSERT(forked_by_the_server());
    const pid_t server = ::getppid();
    // Once the server has forked the other test's process and gone back to waiting for
    // requests, which it does once it has told the harness of that process.
    QUOR_ASSERT(
        comes_true([&] { return !siblings_under(server).empty() && state_of(server) == 'S'; }));
    QUOR_ASSERT_EQ(::kill(server, SIGSTOP), 0);
    QUOR_ASSERT(comes_true([&] {
        for (const pid_t sibling : siblings_under(server)) {
            if (state_of(sibling) != 'Z') {
                return false;
            }
        }
        return true;
    }));
    QUOR_ASSERT_EQ(::kill(server, SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::seconds(quor_harness_fault::sleep_seconds));
    return TestOutcome(std::unexpected("the test's process outlived the fork server"));
}

QUOR_TEST(then_starts_a_process_afresh) {
    QUOR_ASSERT(!forked_by_the_server());
    return TestOutcome{};
}

}  // namespace server

}  // namespace quor_harness_server_loss

namespace quor_harness_fault {

quor_harness::Registry lifetime_registry() {
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_harness_lifetime");
    return tests;
}

quor_harness::Registry server_loss_registry() {
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_harness_server_loss");
    return tests;
}

}  // namespace quor_harness_fault
