#pragma once
// What a test's own process and the harness that started it tell each other. The harness
// hands its child the instructions in environment variables of the harness's own (not for
// users); the child hands back its report as one record on descriptor `report_fd`, which the
// harness decodes, refusing anything that is not a whole, well-formed record.
//
// The report is a record (process/record.hpp) of the fields kind, failure, note, duration and
// message; a new field is one line in encode_report and one in decode_report.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/harness/environment.hpp"
#include "quor/harness/registry.hpp"
#include "settings/property_settings.hpp"
#include "verdict/result.hpp"

namespace quor_harness {

// The child's descriptor for its report.
inline constexpr int report_fd = 3;

struct ChildInstructions {
    std::string test_name;
    // Of the thread that runs the test, already checked by the harness; the runtime's default
    // when absent.
    std::optional<std::size_t> stack_size;
    // The harness has given the note on how to see a backtrace, which a process gives once.
    bool note_given = false;
    // When a process that the test waits for is killed (quor/harness/death.hpp); none when the
    // test has no time limit. The steady clock is the system's monotonic clock, the same in every
    // process of the machine.
    std::optional<std::chrono::steady_clock::time_point> waiting_deadline = std::nullopt;
    // What the run tells its property tests, as the harness read it.
    PropertySettings property = {};
};

// As "NAME=value" texts, to add to the child's environment.
[[nodiscard]] std::vector<std::string> instruction_variables(const ChildInstructions& instructions);

// Whether a "NAME=value" text of an environment sets one of the instruction variables, which a
// child's environment gets from its harness alone.
[[nodiscard]] bool is_instruction_variable(std::string_view assignment);

// Nothing when this process was not started to run a test; an error when the instructions are
// malformed.
[[nodiscard]] std::optional<std::expected<ChildInstructions, std::string>> read_instructions(
    const Environment& environment);

struct ChildReport {
    TestResult result;
    // The child gave the note on how to see a backtrace (or was told that it had been given).
    bool note_given = false;
    std::chrono::nanoseconds duration{};
};

[[nodiscard]] std::string encode_report(const ChildReport& report);

// An ignored result is a test that skipped itself; its message is the reason it gave.
[[nodiscard]] std::optional<ChildReport> decode_report(std::string_view record);

}  // namespace quor_harness
