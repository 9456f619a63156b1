/*
 * Turns one call of a test into a result. run_test_here opens the crash report scope and, if given
 * a buffer, the capture, and has call_test_function run the entry and sort its end into a
 * RawOutcome: returned, returned a failure, aborted or threw. judge then weighs that outcome
 * against the failure the entry expects, so the same outcome can pass one test and fail another.
 */
#include "run/invocation.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "quor/runtime/capture.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/print.hpp"
#include "quor/runtime/thread.hpp"
#include "run/returned_error.hpp"

namespace quor_harness {
namespace {

// Call it on the thread that caught the exception, since the report names the current thread. The
// text is printed before it is moved into the outcome, as the move may leave it empty.
Threw report_exception(std::string description) {
    quor_runtime::print_stderr(fmt::format(
        "\nthread '{}' ({}) ended by an uncaught exception:\n{}\n",
        quor_runtime::current_thread_name(), quor_runtime::current_thread_id(), description));
    return Threw{std::move(description)};
}

// Null means only that the test did not fail; a failure with an empty message still yields a
// string, so judge must test the optional and not its text.
std::optional<std::string> failure_message(const RawOutcome& outcome) {
    return std::visit(
        [](const auto& o) -> std::optional<std::string> {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, Returned>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<O, ReturnedFailure>) {
                return o.text;
            } else if constexpr (std::is_same_v<O, Aborted>) {
                return o.message;
            } else {
                // A new alternative of RawOutcome stops the build here instead of being taken for
                // an exception.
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
            if constexpr (std::is_same_v<O, Returned>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<O, ReturnedFailure>) {
                // The recorded error is preferred here, while failure_message gives the plain
                // text, so an expected text is matched against `text` and not against this one.
                return Failed{FailureKind::Error, o.error.value_or(o.text)};
            } else if constexpr (std::is_same_v<O, Aborted>) {
                return Failed{FailureKind::Assertion, o.message};
            } else {
                static_assert(std::is_same_v<O, Threw>);
                return Failed{FailureKind::Exception, o.description};
            }
        },
        outcome);
}

constexpr std::string_view did_not_fail = "test did not fail as expected";

}  // namespace

RawOutcome call_test_function(const TestEntry& entry) {
    // Ends as Threw, so judge treats it like an uncaught exception.
    if (entry.function == nullptr && entry.cases == nullptr) {
        return report_exception("the test has no entry function");
    }
    // Whatever an earlier caller on this thread left behind is not this test's.
    (void)take_returned_error();
    try {
        // `cases` wins when both are set; `case_index` matters only then.
        auto result =
            entry.cases != nullptr ? entry.cases->run(entry.case_index) : entry.function();
        if (!result) {
            // Braces evaluate left to right, and taking the error here leaves none for a later
            // test on this thread.
            return ReturnedFailure{std::move(result.error()), take_returned_error()};
        }
        return Returned{};
    } catch (const quor_runtime::TestAbort& abort) {
        // An abort becomes an outcome without the uncaught exception report that the handlers
        // below print.
        return Aborted{abort.message()};
    } catch (const std::exception& error) {
        return report_exception(error.what());
    } catch (...) {
        return report_exception("an exception of a type that is not a std::exception");
    }
}

TestResult judge(const TestEntry& entry, const RawOutcome& outcome) {
    const std::optional<std::string> failure = failure_message(outcome);
    return std::visit(
        [&](const auto& expectation) -> TestResult {
            using E = std::decay_t<decltype(expectation)>;
            if constexpr (std::is_same_v<E, NoExpectedFailure>) {
                if (auto failed = failure_of(outcome)) {
                    return std::move(*failed);
                }
                return Passed{};
            } else if constexpr (std::is_same_v<E, AnyFailure>) {
                // Any kind of failure will do, an exception or an abort as much as a returned one.
                return failure ? TestResult{Passed{}}
                               : TestResult{FailedWithMessage{std::string(did_not_fail),
                                                              FailureKind::UnexpectedPass}};
            } else {
                static_assert(std::is_same_v<E, FailureContaining>);
                if (!failure) {
                    return FailedWithMessage{std::string(did_not_fail),
                                             FailureKind::UnexpectedPass};
                }
                // A plain, case-sensitive substring search: expecting "index 5" accepts "bad index
                // 57", and an empty expected text accepts every failure.
                if (failure->find(expectation.text) != std::string::npos) {
                    return Passed{};
                }
                return FailedWithMessage{
                    fmt::format("the failure message does not contain the expected text\n"
                                "  failure message: \"{}\"\n"
                                "    expected text: \"{}\"",
                                *failure, expectation.text),
                    FailureKind::WrongFailure};
            }
        },
        entry.expected_failure);
}

CompletedTest run_test_here(const TestEntry& entry,
                            std::shared_ptr<quor_runtime::CaptureBuffer> capture) {
    // Stays open until the function returns, so judging and collecting the output are covered too.
    const quor_runtime::CrashReportScope crash_report(entry.name);
    const auto started = std::chrono::steady_clock::now();
    RawOutcome outcome;
    if (capture) {
        // Ends with this block, so the capture is over before the buffer's contents are read
        // below.
        const quor_runtime::ScopedCapture scope(capture);
        outcome = call_test_function(entry);
    } else {
        outcome = call_test_function(entry);
    }
    return CompletedTest{
        .entry = &entry,
        .result = judge(entry, outcome),
        .output = capture ? capture->contents() : std::string(),
        .duration = std::chrono::steady_clock::now() - started,
    };
}

}  // namespace quor_harness
