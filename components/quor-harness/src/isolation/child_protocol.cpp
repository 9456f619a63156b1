/*
 * Carries a test's instructions to its process and the test's report back, each as a pair of
 * functions that must agree. On the way out, instruction_variables writes the instructions as
 * environment texts, and read_instructions parses them in the new process, where a malformed value
 * becomes an error text that names the variable. On the way back, encode_report flattens the
 * result through fields_of, and decode_report rebuilds it through result_of, which takes only
 * combinations that fields_of can produce. A change to one half of a pair needs the same change in
 * the other.
 */
#include "isolation/child_protocol.hpp"

#include <chrono>
#include <cstring>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "process/record.hpp"
#include "property/input_files.hpp"
#include "settings/decimal.hpp"

namespace quor_harness {
namespace {

constexpr std::string_view test_variable = "QUOR_HARNESS_CHILD_TEST";
constexpr std::string_view stack_variable = "QUOR_HARNESS_CHILD_STACK";
constexpr std::string_view note_variable = "QUOR_HARNESS_CHILD_NOTE_GIVEN";
constexpr std::string_view cases_variable = "QUOR_HARNESS_CHILD_PROPERTY_CASES";
constexpr std::string_view seed_variable = "QUOR_HARNESS_CHILD_PROPERTY_SEED";
constexpr std::string_view first_case_variable = "QUOR_HARNESS_CHILD_PROPERTY_CASE";
constexpr std::string_view program_variable = "QUOR_HARNESS_CHILD_PROGRAM";
constexpr std::string_view isolate_cases_variable = "QUOR_HARNESS_CHILD_PROPERTY_ISOLATE";
constexpr std::string_view input_variable = "QUOR_HARNESS_CHILD_PROPERTY_INPUT";
constexpr std::string_view fuzz_variable = "QUOR_HARNESS_CHILD_PROPERTY_FUZZ";
constexpr std::string_view corpus_variable = "QUOR_HARNESS_CHILD_PROPERTY_CORPUS";
constexpr std::string_view deadline_variable = "QUOR_HARNESS_CHILD_DEADLINE";
// The names that is_instruction_variable knows. A variable left out of this list would not be
// recognised in an inherited environment, so the fork server's process would keep a stale value of
// it.
constexpr std::string_view instruction_names[] = {
    test_variable,  stack_variable,      note_variable,    cases_variable,
    seed_variable,  first_case_variable, program_variable, isolate_cases_variable,
    input_variable, fuzz_variable,       corpus_variable,  deadline_variable};

constexpr std::string_view header_name = "quor-test-result";
// decode_report refuses a record with another version, so this has to change with the record's
// fields or their meaning.
constexpr std::string_view header_version = "4";

// A result as three views. `message` may point into the result it was made from, so the fields
// must not outlive that result.
struct ResultFields {
    std::string_view kind;
    std::string_view failure;  // the kind of failure; "-" when the result is not one
    std::string_view message;
};

constexpr std::string_view no_failure = "-";

ResultFields fields_of(const TestResult& result) {
    return std::visit(
        [](const auto& r) -> ResultFields {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Passed>) {
                return {"passed", no_failure, ""};
            } else if constexpr (std::is_same_v<R, Failed>) {
                return {"failed", failure_kind_name(r.kind), r.message};
            } else if constexpr (std::is_same_v<R, FailedWithNote>) {
                return {"failed-with-note", failure_kind_name(r.kind), r.note};
            } else if constexpr (std::is_same_v<R, Ignored>) {
                // A missing reason and an empty one are both written as an empty message;
                // result_of reads either back as no reason.
                return {"ignored", no_failure,
                        r.message ? std::string_view(*r.message) : std::string_view()};
            } else {
                // A new alternative of TestResult stops the build here instead of being reported
                // as over-critical-time.
                static_assert(std::is_same_v<R, OverCriticalTime>);
                return {"over-critical-time", no_failure, ""};
            }
        },
        result);
}

// The inverse of fields_of, and strict: a field that the kind does not use must hold exactly what
// fields_of writes there. For example "passed" with "-" and an empty message gives Passed, but the
// same with the message "x" gives nothing.
std::optional<TestResult> result_of(std::string_view kind, std::string_view failure,
                                    std::string_view message) {
    if (kind == "failed" || kind == "failed-with-note") {
        const auto failure_kind = failure_kind_named(failure);
        if (!failure_kind) {
            return std::nullopt;
        }
        if (kind == "failed") {
            return Failed{*failure_kind, std::string(message)};
        }
        return FailedWithNote{*failure_kind, std::string(message)};
    }
    // The kinds from here on carry no failure, so anything but the "-" marks a malformed record.
    if (failure != no_failure) {
        return std::nullopt;
    }
    if (kind == "ignored") {
        return message.empty() ? Ignored{} : Ignored{std::string(message)};
    }
    // Only the kinds without a message are left.
    if (!message.empty()) {
        return std::nullopt;
    }
    if (kind == "passed") {
        return Passed{};
    }
    if (kind == "over-critical-time") {
        return OverCriticalTime{};
    }
    return std::nullopt;
}

// Anything but "0" and "1" gives nothing, so that a damaged field is refused and not read as
// false.
std::optional<bool> flag(std::string_view value) {
    if (value == "0" || value == "1") {
        return value == "1";
    }
    return std::nullopt;
}

}  // namespace

// A setting that is absent gets no variable, and read_instructions takes the missing variable as
// absent again. For the two written as "=1", only their presence is read, not the value.
std::vector<std::string> instruction_variables(const ChildInstructions& instructions) {
    std::vector<std::string> variables{fmt::format("{}={}", test_variable, instructions.test_name)};
    if (instructions.stack_size) {
        variables.push_back(fmt::format("{}={}", stack_variable, *instructions.stack_size));
    }
    if (instructions.note_given) {
        variables.push_back(fmt::format("{}=1", note_variable));
    }
    // The deadline travels as the clock's bare tick count, which works because both processes run
    // the same executable and so agree on the length of a tick. Where a tick is a nanosecond, 5 s
    // after the clock's epoch is written as 5000000000.
    if (instructions.waiting_deadline) {
        variables.push_back(fmt::format("{}={}", deadline_variable,
                                        instructions.waiting_deadline->time_since_epoch().count()));
    }
    const PropertySettings& property = instructions.property;
    if (property.cases) {
        variables.push_back(fmt::format("{}={}", cases_variable, *property.cases));
    }
    if (property.seed) {
        variables.push_back(fmt::format("{}={}", seed_variable, *property.seed));
    }
    if (property.first_case) {
        variables.push_back(fmt::format("{}={}", first_case_variable, *property.first_case));
    }
    if (!property.program.empty()) {
        variables.push_back(fmt::format("{}={}", program_variable, property.program));
    }
    if (property.isolate_cases) {
        variables.push_back(fmt::format("{}=1", isolate_cases_variable));
    }
    // The input's file, which the test's process reads again.
    if (property.input) {
        variables.push_back(fmt::format("{}={}", input_variable, property.input->path));
    }
    if (property.fuzz_time) {
        variables.push_back(fmt::format("{}={}", fuzz_variable, property.fuzz_time->count()));
    }
    if (property.corpus) {
        variables.push_back(fmt::format("{}={}", corpus_variable, *property.corpus));
    }
    return variables;
}

bool is_instruction_variable(std::string_view assignment) {
    for (const std::string_view name : instruction_names) {
        // The '=' must follow the name at once, since one name can begin another.
        // "QUOR_HARNESS_CHILD_PROPERTY_CASES=5" also starts with the value of first_case_variable,
        // but there "S=5" remains, so it matches only as cases_variable.
        if (assignment.starts_with(name) && assignment.substr(name.size()).starts_with('=')) {
            return true;
        }
    }
    return false;
}

std::optional<std::expected<ChildInstructions, std::string>> read_instructions(
    const Environment& environment) {
    // This variable alone decides whether the process was started for a test; without it the
    // others are not looked at.
    auto name = environment.get(test_variable);
    if (!name) {
        return std::nullopt;
    }
    ChildInstructions instructions{.test_name = std::move(*name), .stack_size = std::nullopt};
    if (const auto stack = environment.get(stack_variable)) {
        const auto bytes = parse_decimal(*stack);
        if (!bytes) {
            return std::unexpected(fmt::format("{} is \"{}\", but it should be a number of bytes",
                                               stack_variable, *stack));
        }
        // Keeps the cast below from losing high bits.
        static_assert(sizeof(std::size_t) == sizeof(*bytes));
        instructions.stack_size = static_cast<std::size_t>(*bytes);
    }
    instructions.note_given = environment.get(note_variable).has_value();
    if (const auto text = environment.get(deadline_variable)) {
        using Clock = std::chrono::steady_clock;
        const auto ticks = parse_decimal(*text);
        // The parsed number is unsigned but the clock's count is signed: a larger number would not
        // fit and could come out as a negative time. With a 64-bit count, 2^63 is the first number
        // refused.
        constexpr auto most = static_cast<std::uint64_t>(Clock::duration::max().count());
        if (!ticks || *ticks > most) {
            return std::unexpected(
                fmt::format("{} is \"{}\", but it should be a number", deadline_variable, *text));
        }
        instructions.waiting_deadline =
            Clock::time_point(Clock::duration(static_cast<Clock::duration::rep>(*ticks)));
    }
    // These three settings have the same type, so one loop fills them through pointers; the first
    // malformed one ends the reading.
    for (const auto& [variable, into] :
         {std::pair{cases_variable, &instructions.property.cases},
          std::pair{seed_variable, &instructions.property.seed},
          std::pair{first_case_variable, &instructions.property.first_case}}) {
        if (const auto text = environment.get(variable)) {
            const auto number = parse_decimal(*text);
            if (!number) {
                return std::unexpected(
                    fmt::format("{} is \"{}\", but it should be a number", variable, *text));
            }
            *into = *number;
        }
    }
    instructions.property.program = environment.get(program_variable).value_or("");
    instructions.property.isolate_cases = environment.get(isolate_cases_variable).has_value();
    if (auto path = environment.get(input_variable)) {
        // Only the path came through the environment. The bytes are read here, before the test
        // starts, so an unreadable file is an error of the instructions and not a failure of the
        // test.
        auto bytes = read_whole_file(*path);
        if (!bytes) {
            return std::unexpected(fmt::format("{} is \"{}\", but the file cannot be read: {}",
                                               input_variable, *path,
                                               std::strerror(bytes.error())));
        }
        instructions.property.input = PropertyInput{std::move(*path), std::move(*bytes)};
    }
    if (const auto text = environment.get(fuzz_variable)) {
        const auto seconds = parse_decimal(*text);
        if (!seconds) {
            return std::unexpected(
                fmt::format("{} is \"{}\", but it should be a number", fuzz_variable, *text));
        }
        instructions.property.fuzz_time =
            std::chrono::seconds(static_cast<std::chrono::seconds::rep>(*seconds));
    }
    instructions.property.corpus = environment.get(corpus_variable);
    return instructions;
}

// Writes the fields in the order in which decode_report reads them. A passed test of 1.5 ms
// without the note has kind "passed", failure "-", note "0", duration 1500000 and an empty
// message.
std::string encode_report(const ChildReport& report) {
    const ResultFields fields = fields_of(report.result);
    std::string record;
    append_word(record, header_name, header_version);
    append_word(record, "kind", fields.kind);
    append_word(record, "failure", fields.failure);
    append_word(record, "note", report.note_given ? "1" : "0");
    append_number(record, "duration", static_cast<std::uint64_t>(report.duration.count()));
    append_text(record, "message", fields.message);
    return record;
}

std::optional<ChildReport> decode_report(std::string_view record) {
    RecordReader reader(record);
    // A header that cannot be read compares unequal as well, so this one test covers a missing
    // header and another version.
    if (reader.word(header_name) != header_version) {
        return std::nullopt;
    }
    const auto kind = reader.word("kind");
    const auto failure = reader.word("failure");
    const auto note = reader.word("note");
    const auto duration = reader.number("duration");
    const auto message = reader.text("message");
    // Besides the missing fields, this refuses a record with anything after its last field.
    if (!kind || !failure || !note || !duration || !message || !reader.at_end()) {
        return std::nullopt;
    }
    const auto note_given = flag(*note);
    auto result = result_of(*kind, *failure, *message);
    // The record's number is unsigned, while nanoseconds hold a signed count; a number above this
    // limit would not fit in the duration.
    constexpr auto most = static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count());
    if (!note_given || !result || *duration > most) {
        return std::nullopt;
    }
    return ChildReport{.result = std::move(*result),
                       .note_given = *note_given,
                       .duration = std::chrono::nanoseconds(*duration)};
}

}  // namespace quor_harness
