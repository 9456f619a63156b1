#include "isolation/isolation.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ends/run_end.hpp"
#include "isolation/child_protocol.hpp"
#include "output/file_identity.hpp"
#include "quor/harness/output_sink.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/process.hpp"
#include "quor/runtime/thread.hpp"
#include "verdict/invocation.hpp"

namespace quor_harness {
namespace {

// The harness runs a registry only when it is in byte-wise order of names, so a test is looked
// up by halves, not through every name (a process per test of 100,000 would otherwise compare
// them all each time); through every name only where that order does not hold.
const TestEntry* find_test(Registry registry, std::string_view name) {
    const auto by_halves = std::ranges::lower_bound(registry, name, {}, &TestEntry::name);
    if (by_halves != registry.end() && (*by_halves)->name == name) {
        return *by_halves;
    }
    const auto found = std::ranges::find(registry, name, &TestEntry::name);
    return found == registry.end() ? nullptr : *found;
}

[[noreturn]] void end_child(const RunEnd& end) {
    const int status = end_run_on_standard_streams(end);
    std::fflush(nullptr);
    // Not exit(): threads the test left running must not meet the destructors of statics.
    ::_exit(status);
}

[[noreturn]] void refuse_instructions(std::string message) {
    end_child(Refusal{std::move(message)});
}

}  // namespace

void run_as_child_if_asked(Registry registry, const Environment& environment) {
    const auto instructions = read_instructions(environment);
    if (!instructions) {
        return;
    }
    if (!*instructions) {
        refuse_instructions(instructions->error());
    }
    const ChildInstructions& asked = **instructions;
    const TestEntry* entry = find_test(registry, asked.test_name);
    if (entry == nullptr) {
        refuse_instructions(fmt::format("no test is named {}", asked.test_name));
    }
    if (asked.note_given) {
        quor_runtime::mark_backtrace_note_given();
    }
    // The test may close the report's descriptor and open a file that takes its number: the
    // record is then not written, into a file of the test's.
    const auto report_file = identity_of(report_fd);
    quor_runtime::install_crash_reporting();
    // Output is captured by the harness, at the descriptors.
    std::optional<CompletedTest> completed;
    // Left as it comes: a process per test need not touch (and so fault in) every page of it.
    const std::size_t signal_stack_size = quor_runtime::signal_stack_size();
    const auto signal_stack_memory = std::make_unique_for_overwrite<std::byte[]>(signal_stack_size);
    const std::span<std::byte> signal_stack(signal_stack_memory.get(), signal_stack_size);
    // On the same kind of stack as a test run in-process, of the size the harness checked.
    const quor_runtime::ThreadStack stack(
        asked.stack_size.value_or(quor_runtime::default_stack_size()));
    auto thread = quor_runtime::spawn(
        [&] { completed = run_test_here(*entry, nullptr, asked.property, asked.waiting_deadline); },
        {.name = std::string(entry->name), .stack = stack.memory(), .signal_stack = signal_stack});
    (void)thread.join();
    if (!completed) {
        end_child(NoReport{});
    }
    const ChildReport report{.result = completed->result,
                             .note_given = quor_runtime::backtrace_note_given(),
                             .duration = completed->duration};
    if (!is_same_file(report_fd, report_file)) {
        end_child(IoError{EBADF, true});
    }
    const bool reported = write_all(report_fd, encode_report(report)).has_value();
    ::close(report_fd);
    end_child(reported ? RunEnd(Succeeded{}) : RunEnd(NoReport{}));
}

}  // namespace quor_harness
