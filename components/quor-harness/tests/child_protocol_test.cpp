// The protocol between the harness and a test's own process: the instructions handed to the
// child and the report it hands back, whole records read back as written and anything else
// refused.

#include "isolation/child_protocol.hpp"

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using quor_harness::ChildInstructions;
using quor_harness::ChildReport;
using quor_harness::decode_report;
using quor_harness::encode_report;

// Samples for the round trip and the truncation test, chosen for what a text record could lose:
// empty messages, an absent reason, the largest duration, and bytes that look like the record's
// own lines. The note with a zero byte is given an explicit length, since a string made from the
// bare literal would stop at that byte; 24 counts the 23 bytes written and the literal's
// terminator.
std::vector<ChildReport> reports() {
    return {
        {.result = quor_harness::Passed{}, .note_given = false, .duration = 0ns},
        {.result = quor_harness::Failed{quor_harness::FailureKind::Assertion,
                                        "assertion failed: tiles == 4"},
         .note_given = true,
         .duration = 1234567ns},
        {.result = quor_harness::Failed{quor_harness::FailureKind::Error, ""},
         .note_given = false,
         .duration = 2ns},
        {.result = quor_harness::FailedWithNote{quor_harness::FailureKind::UnexpectedPass,
                                                "the test passed, but it must fail"},
         .note_given = false,
         .duration = 5ns},
        // Any bytes: line ends, a record's own words, a zero byte, no final line end.
        {.result =
             quor_harness::FailedWithNote{.note = std::string("one\ntwo\n\nkind passed\n\0x", 24)},
         .note_given = true,
         .duration = std::chrono::nanoseconds::max()},
        {.result = quor_harness::FailedWithNote{.note = ""}, .note_given = false, .duration = 1ns},
        // A test that skipped itself, with its reason and without one.
        {.result = quor_harness::Ignored{"no tile array on this machine"},
         .note_given = false,
         .duration = 0ns},
        {.result = quor_harness::Ignored{}, .note_given = true, .duration = 7ns},
        {.result = quor_harness::OverCriticalTime{}, .note_given = true, .duration = 3s},
    };
}

// Compares field by field through the accessors, so a mismatch names the part that was lost.
void expect_same(const ChildReport& decoded, const ChildReport& written) {
    // The same alternative must come back, not merely one with an equal message: Failed must not
    // return as FailedWithNote.
    EXPECT_EQ(decoded.result.index(), written.result.index());
    const auto decoded_failure = quor_harness::failure_summary(decoded.result);
    const auto written_failure = quor_harness::failure_summary(written.result);
    // Fatal, because the failures are dereferenced below. It leaves only this helper, so the
    // caller's loop goes on to the next report.
    ASSERT_EQ(decoded_failure.has_value(), written_failure.has_value());
    if (written_failure) {
        EXPECT_EQ(decoded_failure->kind, written_failure->kind);
        EXPECT_EQ(decoded_failure->message, written_failure->message);
    }
    EXPECT_EQ(quor_harness::failure_note(decoded.result),
              quor_harness::failure_note(written.result));
    EXPECT_EQ(quor_harness::ignore_message(decoded.result),
              quor_harness::ignore_message(written.result));
    EXPECT_EQ(decoded.note_given, written.note_given);
    EXPECT_EQ(decoded.duration, written.duration);
}

TEST(ChildProtocol, AReportIsReadBackAsWritten) {
    for (const ChildReport& report : reports()) {
        const std::string record = encode_report(report);
        SCOPED_TRACE(record);
        const auto decoded = decode_report(record);
        // Ends the whole test, since there is nothing to compare without a decoded report; the
        // trace above adds the record to the message.
        ASSERT_TRUE(decoded);
        expect_same(*decoded, report);
    }
}

TEST(ChildProtocol, TheRecordIsLinesOfNamedFields) {
    // The message's length counts bytes: "why\n" is 4, its own line end included. One more line
    // end then closes the record, hence the two at the end.
    EXPECT_EQ(encode_report(
                  {.result = quor_harness::FailedWithNote{quor_harness::FailureKind::UnexpectedPass,
                                                          "why\n"},
                   .note_given = true,
                   .duration = 42ns}),
              "quor-test-result 4\nkind failed-with-note\nfailure unexpected-pass\nnote 1\n"
              "duration 42\nmessage 4\nwhy\n\n");
}

TEST(ChildProtocol, ATruncatedReportIsRefused) {
    for (const ChildReport& report : reports()) {
        const std::string record = encode_report(report);
        // Tries each proper prefix, from the empty one to the record without its last byte. That
        // last one holds the full message and lacks only the closing line end, so a reader that
        // stopped once it had the message would fail here.
        for (std::size_t length = 0; length < record.size(); ++length) {
            EXPECT_FALSE(decode_report(std::string_view(record).substr(0, length)))
                << record.substr(0, length);
        }
    }
}

// Starts from well-formed parts and spoils them in one place per record: the header, an unknown or
// missing field, the order of fields, a number out of range, or a message whose length does not
// fit.
TEST(ChildProtocol, AMalformedReportIsRefused) {
    const std::string header = "quor-test-result 4\n";
    // The first of the last two line ends closes the message line, the second closes the empty
    // message.
    const std::string fields = "note 0\nduration 5\nmessage 0\n\n";
    // A pass has "-" for its failure and a failed test names a kind; records below cross the two,
    // and others give a pass a message, which must also be refused.
    const std::string passed = "kind passed\nfailure -\n";
    const std::string failed = "kind failed-with-note\nfailure error\n";
    // 9223372036854775808 is 2^63, one more than a signed 64-bit count holds. With "message 3",
    // the bytes "ab\n" use up the line end that should close the record; with "message 2", a "c"
    // stands where that line end belongs.
    for (const std::string& record : std::vector<std::string>{
             "quor-test-result 3\n" + passed + fields,
             "quor-test-result 4 \n" + passed + fields,
             "quor-test-result4\n" + passed + fields,
             header + passed + "note 0\nduration 5\nmessage 0\n\nmore",
             header + passed + fields + "\n",
             header + "kind vanished\nfailure -\n" + fields,
             header + "kind \nfailure -\n" + fields,
             header + "kind passed\n" + fields,
             header + "kind passed\nfailure crash\n" + fields,
             header + "kind failed\nfailure -\n" + fields,
             header + "kind failed\nfailure meltdown\n" + fields,
             header + "kind ignored\nfailure error\n" + fields,
             header + passed + "note 0\nduration 5\nmessage 2\nab\n",
             header + "failure -\nkind passed\n" + fields,
             header + passed + "note 2\nduration 5\nmessage 0\n\n",
             header + passed + "note 0\nduration -5\nmessage 0\n\n",
             header + passed + "note 0\nduration 9223372036854775808\nmessage 0\n\n",
             header + passed + "note 0\nduration 5\nmessage 1\n\n\n",
             header + passed + "duration 5\nnote 0\nmessage 0\n\n",
             header + failed + "note 0\nduration 5\nmessage 3\nab\n",
             header + failed + "note 0\nduration 5\nmessage 2\nabc\n",
             header + failed + "note 0\nduration 5\nmessage x\nab\n",
             header + failed + "note 0\nduration 5\nmessage 99999999999999999999\n",
         }) {
        EXPECT_FALSE(decode_report(record)) << record;
    }
}

// Passes instructions through the form they travel in, NAME=value assignments, and reads them back
// from an environment built of these. The samples include unset options, a space and an equals
// sign in values, and 18446744073709551615, the largest unsigned 64-bit seed.
TEST(ChildProtocol, InstructionsReachTheChildAsGiven) {
    for (const ChildInstructions& given : {
             ChildInstructions{
                 .test_name = "module::a_test", .stack_size = std::nullopt, .note_given = false},
             ChildInstructions{.test_name = "a b=c", .stack_size = 65536, .note_given = true},
             ChildInstructions{.test_name = "checks::death",
             .stack_size = std::nullopt,
             .waiting_deadline = std::chrono::steady_clock::now()},
             ChildInstructions{.test_name = "properties::p",
             .stack_size = std::nullopt,
             .note_given = false,
             .property = {.cases = 5,
                         .seed = 18446744073709551615u,
                         .first_case = 3,
                         .program = "build/my tests",
                         .isolate_cases = true}},
         }) {
        // An unrelated variable is there from the start, as in a real environment, and must not
        // disturb the reading.
        std::map<std::string, std::string, std::less<>> variables{{"QUOR_TEST_THREADS", "2"}};
        for (const std::string& assignment : quor_harness::instruction_variables(given)) {
            EXPECT_TRUE(quor_harness::is_instruction_variable(assignment)) << assignment;
            // Splits at the first equals sign only, so the test name "a b=c" keeps its own.
            const auto equals = assignment.find('=');
            variables.emplace(assignment.substr(0, equals), assignment.substr(equals + 1));
        }
        const auto read =
            quor_harness::read_instructions(quor_harness::Environment::of(std::move(variables)));
        // Two layers: the outer one tells whether the process is a child at all, the inner one
        // whether its instructions could be read. Both must hold before the fields are reached.
        ASSERT_TRUE(read && *read);
        EXPECT_EQ((*read)->test_name, given.test_name);
        EXPECT_EQ((*read)->stack_size, given.stack_size);
        EXPECT_EQ((*read)->note_given, given.note_given);
        // Compared exactly, so the deadline must survive as text without being rounded.
        EXPECT_EQ((*read)->waiting_deadline, given.waiting_deadline);
        EXPECT_EQ((*read)->property.cases, given.property.cases);
        EXPECT_EQ((*read)->property.seed, given.property.seed);
        EXPECT_EQ((*read)->property.first_case, given.property.first_case);
        EXPECT_EQ((*read)->property.program, given.property.program);
        EXPECT_EQ((*read)->property.isolate_cases, given.property.isolate_cases);
    }
}

// The test's name is what makes a process a child: a stack size alone gives an empty result, not
// an error.
TEST(ChildProtocol, AProcessWithoutInstructionsIsNoChild) {
    EXPECT_FALSE(quor_harness::read_instructions(
        quor_harness::Environment::of({{"QUOR_HARNESS_CHILD_STACK", "65536"}})));
    EXPECT_FALSE(quor_harness::is_instruction_variable("QUOR_TEST_THREADS=2"));
    // The name must match in full up to the equals sign; this one only begins with
    // QUOR_HARNESS_CHILD_TEST.
    EXPECT_FALSE(quor_harness::is_instruction_variable("QUOR_HARNESS_CHILD_TESTS=a"));
}

// With a test name present the process is a child, so a bad value gives an error that quotes the
// variable and its text, unlike the empty result of a process without instructions.
TEST(ChildProtocol, MalformedInstructionsAreRefused) {
    const auto read = quor_harness::read_instructions(quor_harness::Environment::of(
        {{"QUOR_HARNESS_CHILD_TEST", "a"}, {"QUOR_HARNESS_CHILD_STACK", "64k"}}));
    // The outer result must be present and the inner one must not, or error() could not be asked
    // for.
    ASSERT_TRUE(read);
    ASSERT_FALSE(*read);
    EXPECT_EQ(read->error(),
              "QUOR_HARNESS_CHILD_STACK is \"64k\", but it should be a number of bytes");
    // The text is all digits, but 2^63 is one past the signed 64-bit range, so it must be refused
    // and not wrapped into a negative deadline.
    const auto beyond_the_clock = quor_harness::read_instructions(
        quor_harness::Environment::of({{"QUOR_HARNESS_CHILD_TEST", "a"},
                                       {"QUOR_HARNESS_CHILD_DEADLINE", "9223372036854775808"}}));
    ASSERT_TRUE(beyond_the_clock);
    ASSERT_FALSE(*beyond_the_clock);
    EXPECT_EQ(beyond_the_clock->error(),
              "QUOR_HARNESS_CHILD_DEADLINE is \"9223372036854775808\", but it should be a number");
}

}  // namespace
