#pragma once
// Checks of a statement that must end its process:
//
//     QUOR_ASSERT_DEATH(tiles.at(9), matchers::has_substr("tile 9 is out of range"));
//     QUOR_ASSERT_EXIT(shut_down(3), quor_harness::exited_with(3), "shutting down");
//     QUOR_EXPECT_EXIT(raise(SIGTERM), quor_harness::killed_by(SIGTERM), matchers::is_empty());
//
// The statement runs in a process forked for it from the test's thread, as a property's case in
// a process of its own is; what it writes to its standard error (descriptor 2, and the runtime's
// printing and failure reports, which the test's capture would otherwise take) is matched
// against the matcher (quor/harness/matchers.hpp). A plain text in place of the matcher is a
// regular expression (ECMAScript) that must match somewhere in it. Its standard output is thrown
// away. DEATH holds when the process is killed by a signal or exits with a status other than 0,
// EXIT when it ends as its predicate says: exited_with(status) or killed_by(signal). Either fails
// when the statement returns (`the statement returned`), throws, or runs past the test's time
// limit (its process is then killed). Messages, each line below its form:
//
//   QUOR_ASSERT_DEATH(statement, matcher)
//       assertion `{statement} dies` failed
//           ended: {how: killed by signal 6 (Aborted), exited with status 0, the statement
//                  returned, the statement threw {what}, ...}
//          stderr: {what it wrote there, as a text is shown}
//        expected: stderr that {what the matcher expects}   (when it ended as it should)
//         because: {why not}
//   QUOR_ASSERT_EXIT(statement, predicate, matcher)
//       assertion `{statement} ends as {predicate}` failed, and the same lines
//
// each with a QUOR_EXPECT_... form, and an optional message of its own after its operands.
//
// A fork copies only the forking thread: a statement that needs a lock that another thread of
// the test's process held at that moment (the C library's allocator's, say, while the harness
// runs other tests on their threads) may wait for ever in its process, which is then killed at
// the test's time limit. Tests with such checks are safest run each in a process of its own
// (QUOR_TEST_ISOLATE=1), or alone (`.exclusive = true`).

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "quor/harness/matchers.hpp"

namespace quor_harness {

struct ExitedWith {
    int status;
};
struct KilledBy {
    int signal;
};
using ProcessEndPredicate = std::variant<ExitedWith, KilledBy>;

// The process exited (by exit(), _exit() or a return from main) with this status.
[[nodiscard]] constexpr ExitedWith exited_with(int status) {
    return {status};
}
// The process was ended by this signal.
[[nodiscard]] constexpr KilledBy killed_by(int signal) {
    return {signal};
}

namespace death_detail {

// How a statement's process ended, and what it wrote to its standard error.
struct StatementEnd {
    enum class How { Exited, Killed, Returned, Threw, OutlivedTheTimeLimit, NotStarted };
    How how = How::NotStarted;
    // The exit status or the signal.
    int number = 0;
    // What it threw; why its process could not start; the time limit it ran past.
    std::string detail = {};
    std::string error_output = {};
};

// Forks a process that calls `run(statement)` and waits for it to end.
[[nodiscard]] StatementEnd run_in_process_of_its_own(void (*run)(void*), void* statement);

// Whether the end is the one asked for: `predicate`, or, without one, a death.
[[nodiscard]] bool ended_as(const StatementEnd& end,
                            const std::optional<ProcessEndPredicate>& predicate);

// The message of a failed check (above); `expected` and `because` when the process ended as it
// should and its standard error did not match.
[[nodiscard]] std::string death_failure_message(std::string_view statement,
                                                std::string_view predicate_text,
                                                const StatementEnd& end,
                                                std::optional<std::string_view> expected,
                                                std::string_view because, std::string_view message);

// A plain text in place of a matcher: a regular expression that matches somewhere in the text.
struct ContainsRegex {
    std::string pattern;

    [[nodiscard]] std::string describe() const;
    [[nodiscard]] Match match(std::string_view text) const;
};

// The matcher of the standard error, its type set aside, so that what a check does once the
// process has ended is compiled once, out of line, and not once per statement.
struct ErrorOutputMatcher {
    const void* matcher;
    Match (*match)(const void* matcher, std::string_view error_output);
    std::string (*describe)(const void* matcher);
};

template <class M>
ErrorOutputMatcher erased(const M& matcher) {
    return {&matcher,
            [](const void* erased_matcher, std::string_view error_output) -> Match {
                return static_cast<const M*>(erased_matcher)->match(error_output);
            },
            [](const void* erased_matcher) -> std::string {
                return static_cast<const M*>(erased_matcher)->describe();
            }};
}

// The check's own message, formatted only when the check fails; none without `format`.
struct OwnMessage {
    const void* arguments = nullptr;
    std::string (*format)(const void* arguments) = nullptr;
};

struct CheckTexts {
    std::string_view statement;
    std::string_view predicate;  // empty for a death
};

// Fails the check (as `on_failure` says) unless `end` is the one asked for and its standard error
// matches.
void judge_end(quor_runtime::OnFailure on_failure, const StatementEnd& end,
               const std::optional<ProcessEndPredicate>& predicate,
               const ErrorOutputMatcher& matcher, CheckTexts texts, std::source_location where,
               OwnMessage own_message);

template <class Statement>
void run_statement(void* statement) {
    (*static_cast<Statement*>(statement))();
}

template <class Statement, class M>
void check_end(quor_runtime::OnFailure on_failure, Statement& statement,
               const std::optional<ProcessEndPredicate>& predicate, const M& matcher,
               CheckTexts texts, std::source_location where, OwnMessage own_message) {
    const StatementEnd end = run_in_process_of_its_own(&run_statement<Statement>, &statement);
    if constexpr (Matcher<M>) {
        judge_end(on_failure, end, predicate, erased(matcher), texts, where, own_message);
    } else {
        const ContainsRegex text_matcher{std::string(std::string_view(matcher))};
        judge_end(on_failure, end, predicate, erased(text_matcher), texts, where, own_message);
    }
}

}  // namespace death_detail

// The statement runs as `statement()`; `predicate_text` is empty for a death.
template <class Statement, class M>
void check_end(quor_runtime::OnFailure on_failure, Statement&& statement,
               const std::optional<ProcessEndPredicate>& predicate, const M& matcher,
               std::string_view statement_text, std::string_view predicate_text,
               std::source_location where) {
    death_detail::check_end(on_failure, statement, predicate, matcher,
                            {statement_text, predicate_text}, where, {});
}

template <class Statement, class M, class... Args>
void check_end(quor_runtime::OnFailure on_failure, Statement&& statement,
               const std::optional<ProcessEndPredicate>& predicate, const M& matcher,
               std::string_view statement_text, std::string_view predicate_text,
               std::source_location where, fmt::format_string<Args...> format, Args&&... args) {
    const auto formatted = [&] { return fmt::format(format, std::forward<Args>(args)...); };
    death_detail::check_end(
        on_failure, statement, predicate, matcher, {statement_text, predicate_text}, where,
        {&formatted, [](const void* erased_formatted) -> std::string {
             return (*static_cast<const decltype(formatted)*>(erased_formatted))();
         }});
}

}  // namespace quor_harness

// The texts of the statement and the predicate are taken where the check is written, so that
// they show macros unexpanded.
#define QUOR_CHECK_END_(on_failure, statement, statement_text, predicate, predicate_text, matcher, \
                        ...)                                                                       \
    ::quor_harness::check_end(                                                                     \
        ::quor_runtime::OnFailure::on_failure, [&] { statement; }, predicate, (matcher),           \
        statement_text, predicate_text,                                                            \
        ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)

#define QUOR_ASSERT_DEATH(statement, matcher, ...)                    \
    QUOR_CHECK_END_(Abort, statement, #statement, ::std::nullopt, "", \
                    matcher __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_DEATH(statement, matcher, ...)                     \
    QUOR_CHECK_END_(Record, statement, #statement, ::std::nullopt, "", \
                    matcher __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_ASSERT_EXIT(statement, predicate, matcher, ...)                                      \
    QUOR_CHECK_END_(Abort, statement, #statement, ::quor_harness::ProcessEndPredicate(predicate), \
                    #predicate, matcher __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_EXIT(statement, predicate, matcher, ...)                                       \
    QUOR_CHECK_END_(Record, statement, #statement, ::quor_harness::ProcessEndPredicate(predicate), \
                    #predicate, matcher __VA_OPT__(, ) __VA_ARGS__)
