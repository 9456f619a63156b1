/*
 * Runs one test's entry function on the calling thread and turns the way it ended into a result.
 * run_test_here sets up the test's context and capture, and call_entry_function turns a return, an
 * abort, a skip or an exception into a RawOutcome. The checks and skip reason recorded in the
 * context are then added to form an Invocation, which judge weighs against the entry's expected
 * failure. Real failures are looked at before skips throughout, so a test that fails and then asks
 * to be skipped still counts as having failed.
 */
#include "verdict/invocation.hpp"

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quor/runtime/capture.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/print.hpp"
#include "quor/runtime/test_context.hpp"
#include "quor/runtime/thread.hpp"
#include "verdict/test_run_context.hpp"

namespace quor_harness {
namespace {

// Prints first and moves the description afterwards, since the move may leave it empty.
// call_entry_function calls this while any capture is still in force.
Threw report_exception(std::string description) {
    quor_runtime::print_stderr(fmt::format(
        "\nthread '{}' ({}) ended by an uncaught exception:\n{}\n",
        quor_runtime::current_thread_name(), quor_runtime::current_thread_id(), description));
    return Threw{std::move(description)};
}

std::optional<std::string> failure_message(const RawOutcome& outcome) {
    return std::visit(
        [](const auto& o) -> std::optional<std::string> {
            using O = std::decay_t<decltype(o)>;
            // A skip is no failure here; skipped deals with it later. The static_assert in the
            // last branch makes a new kind of outcome a build error until it is handled.
            if constexpr (std::is_same_v<O, Returned> || std::is_same_v<O, Skipped>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<O, ReturnedFailure>) {
                // Takes the plain text, whereas failure_of prefers the error's report form. A
                // must-fail expectation is thus matched against the text when no checks have
                // failed.
                return o.failure.text;
            } else if constexpr (std::is_same_v<O, Aborted>) {
                return o.message;
            } else {
                static_assert(std::is_same_v<O, Threw>);
                return o.description;
            }
        },
        outcome);
}

// The failure's kind and whole text, as the result of a test that was not expected to fail.
std::optional<Failed> failure_of(const RawOutcome& outcome) {
    return std::visit(
        [](const auto& o) -> std::optional<Failed> {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, Returned> || std::is_same_v<O, Skipped>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<O, ReturnedFailure>) {
                return Failed{o.failure.kind, o.failure.error_report_form.value_or(o.failure.text)};
            } else if constexpr (std::is_same_v<O, Aborted>) {
                return Failed{FailureKind::Assertion, o.message};
            } else {
                static_assert(std::is_same_v<O, Threw>);
                return Failed{FailureKind::Exception, o.description};
            }
        },
        outcome);
}

// The recorded failures' texts in order, then the final one's, each after an empty line.
std::string all_failures(const std::vector<std::string>& recorded,
                         const std::optional<std::string>& final_failure) {
    std::string text;
    for (const std::string& failure : recorded) {
        // The separator depends on whether there is text already: "a" and "b" recorded, then a
        // final "c", give "a\n\nb\n\nc", with nothing in front of the first.
        text.append(text.empty() ? "" : "\n\n").append(failure);
    }
    if (final_failure) {
        text.append(text.empty() ? "" : "\n\n").append(*final_failure);
    }
    return text;
}

// The whole text of every failure, as a must-fail expectation reads it.
std::optional<std::string> failure_message(const Invocation& invocation) {
    std::optional<std::string> final_failure = failure_message(invocation.outcome);
    if (invocation.failed_checks.empty()) {
        return final_failure;
    }
    return all_failures(invocation.failed_checks, final_failure);
}

// A test whose checks recorded failures failed as an assertion does, with the text of every
// failure: its report's first line is the first failure's.
std::optional<Failed> failure_of(const Invocation& invocation) {
    std::optional<Failed> final_failure = failure_of(invocation.outcome);
    if (invocation.failed_checks.empty()) {
        return final_failure;
    }
    // The final failure keeps its text but loses its kind: a failed check followed by an exception
    // is reported as an assertion, with the check's text first.
    return Failed{FailureKind::Assertion,
                  all_failures(invocation.failed_checks,
                               final_failure ? std::optional(std::move(final_failure->message))
                                             : std::nullopt)};
}

// The test asked to be skipped: with the reason it gave first, if not empty.
std::optional<Ignored> skipped(const Invocation& invocation) {
    // The recorded reason wins over the one in the outcome, and it makes the test a skipped one
    // even if its function then returned normally.
    std::optional<std::string> reason = invocation.skip_reason;
    if (!reason) {
        const auto* skip = std::get_if<Skipped>(&invocation.outcome);
        if (skip == nullptr) {
            return std::nullopt;
        }
        reason = skip->reason;
    }
    // An empty reason still means skipped, only without a message. An empty recorded reason does
    // not fall back to the outcome's.
    if (reason->empty()) {
        reason.reset();
    }
    return Ignored{std::move(reason)};
}

constexpr std::string_view did_not_fail = "test did not fail as expected";

RawOutcome call_entry_function(const TestEntry& entry) {
    // Gives a test without anything to call an ordinary failing outcome, instead of a call through
    // a null pointer.
    if (entry.function == nullptr && entry.cases == nullptr) {
        return report_exception("the test has no entry function");
    }
    try {
        // Cases take precedence over a plain function. Handlers are tried in order, so the abort
        // and skip handlers must stay ahead of the general ones, which would report what they
        // catch as an uncaught exception.
        auto result =
            entry.cases != nullptr ? entry.cases->run(entry.case_index) : entry.function();
        if (!result) {
            return ReturnedFailure{std::move(result.error())};
        }
        return Returned{};
    } catch (const quor_runtime::TestAbort& abort) {
        return Aborted{abort.message()};
    } catch (const quor_runtime::TestSkip& skip) {
        return Skipped{skip.reason()};
    } catch (const std::exception& error) {
        return report_exception(error.what());
    } catch (...) {
        return report_exception("an exception of a type that is not a std::exception");
    }
}

// The folder of a test that passed or was skipped goes; that of a failed test stays, named in its
// output.
void keep_folder_of_a_failure(const std::filesystem::path& folder, const TestResult& result,
                              const std::shared_ptr<quor_runtime::CaptureBuffer>& capture) {
    if (!is_failure(result)) {
        // The error code keeps remove_all from throwing over a file it cannot delete; the test's
        // result stays as it was.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return;
    }
    const std::string note = fmt::format("note: the test's folder is kept: {}\n", folder.string());
    // Appended to the buffer directly, because the capture scope has already ended and a print
    // would no longer land in the test's output.
    if (capture) {
        capture->append(note);
    } else {
        quor_runtime::print_stderr(note);
    }
}

}  // namespace

TestResult judge(const TestEntry& entry, const Invocation& invocation) {
    const std::optional<std::string> failure = failure_message(invocation);
    return std::visit(
        [&](const auto& expectation) -> TestResult {
            using E = std::decay_t<decltype(expectation)>;
            if constexpr (std::is_same_v<E, NoExpectedFailure>) {
                // Failure comes before skip: a test that recorded a failed check and then skipped
                // is Failed, not Ignored.
                if (auto failed = failure_of(invocation)) {
                    return std::move(*failed);
                }
                if (auto ignored = skipped(invocation)) {
                    return std::move(*ignored);
                }
                return Passed{};
            } else if constexpr (std::is_same_v<E, AnyFailure>) {
                // Any failure satisfies this expectation, recorded checks included. A test that
                // skipped without failing is ignored, and is not blamed for an unexpected pass.
                if (failure) {
                    return Passed{};
                }
                if (auto ignored = skipped(invocation)) {
                    return std::move(*ignored);
                }
                return FailedWithNote{FailureKind::UnexpectedPass, std::string(did_not_fail)};
            } else {
                static_assert(std::is_same_v<E, FailureContaining>);
                if (!failure) {
                    if (auto ignored = skipped(invocation)) {
                        return std::move(*ignored);
                    }
                    return FailedWithNote{FailureKind::UnexpectedPass, std::string(did_not_fail)};
                }
                // The text may stand anywhere in the joined failures, so a match in an earlier
                // recorded check is enough even if the final failure says something else.
                if (failure->find(expectation.text) != std::string::npos) {
                    return Passed{};
                }
                return FailedWithNote{
                    FailureKind::WrongFailure,
                    fmt::format("the failure message does not contain the expected text\n"
                                "  failure message: \"{}\"\n"
                                "    expected text: \"{}\"",
                                *failure, expectation.text)};
            }
        },
        entry.expected_failure);
}

// Nine tenths of the limit, so that a wait which keeps to this deadline ends before the limit
// itself is reached.
std::optional<std::chrono::steady_clock::time_point> waiting_deadline(
    std::chrono::steady_clock::time_point started, std::optional<std::chrono::seconds> time_limit) {
    if (!time_limit) {
        return std::nullopt;
    }
    // Converted to milliseconds before the division: a limit of 1 s gives 900 ms, while whole
    // seconds would give 1 * 9 / 10 = 0.
    return started + std::chrono::milliseconds(*time_limit) * 9 / 10;
}

CompletedTest run_test_here(const TestEntry& entry,
                            std::shared_ptr<quor_runtime::CaptureBuffer> capture,
                            const PropertySettings& property,
                            std::optional<std::chrono::steady_clock::time_point> deadline) {
    const auto started = std::chrono::steady_clock::now();
    // Must exist before the entry function is called and until its failed checks, skip reason and
    // folder have been read below.
    TestRunContext context(entry.name, property, deadline);
    Invocation invocation;
    if (capture) {
        // Covers the call alone; the scope ends before the result is judged.
        const quor_runtime::ScopedCapture scope(capture);
        invocation.outcome = call_entry_function(entry);
    } else {
        invocation.outcome = call_entry_function(entry);
    }
    invocation.failed_checks = context.failed_checks();
    invocation.skip_reason = context.skip_reason();
    TestResult result = judge(entry, invocation);
    if (const auto& folder = context.made_temp_dir()) {
        // Comes after judge, whose result decides the folder's fate, and before the output is read
        // below, so that the note about a kept folder is part of it.
        keep_folder_of_a_failure(*folder, result, capture);
    }
    return CompletedTest{
        .entry = &entry,
        .result = std::move(result),
        .output = capture ? capture->contents() : std::string(),
        .duration = std::chrono::steady_clock::now() - started,
    };
}

}  // namespace quor_harness
