#include "quor/harness/death.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "process/watch.hpp"
#include "quor/harness/output_sink.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/process.hpp"
#include "quor/runtime/sanitizers.hpp"
#include "quor/runtime/test_context.hpp"
#include "verdict/test_run_context.hpp"

namespace quor_harness::death_detail {
namespace {

// Set in a statement's process alone, as it starts (one thread, before the statement runs).
bool in_a_statement_process = false;

// What the statement's process hands back on its record pipe when the statement did not end it:
// `returned`, or `threw` and what it threw.
constexpr std::string_view returned_word = "returned";
constexpr std::string_view threw_word = "threw ";

std::string thrown_by_the_statement() {
    try {
        throw;
    } catch (const quor_runtime::TestAbort& abort) {
        // Its first line: the whole report is on the statement's standard error.
        const std::string& message = abort.message();
        return "a failed check: " + message.substr(0, message.find('\n'));
    } catch (const quor_runtime::TestSkip& skip) {
        return "a request to skip the test: " + skip.reason().substr(0, skip.reason().find('\n'));
    } catch (...) {
        return quor_runtime::current_exception_description();
    }
}

// The statement's side of the fork: its standard error on the pipe, its standard output thrown
// away, the runtime's printing and failure reports on its standard error; ends without running
// anything of the process it was forked from but what the statement itself runs (an exit()).
[[noreturn]] void run_statement_here(pid_t parent, void (*run)(void*), void* statement,
                                     Pipe& errors, Pipe& record) {
    in_a_statement_process = true;
    if (!ends_with_parent(parent)) {
        ::_exit(quor_runtime::failure_exit_status);
    }
    errors.read.reset();
    record.read.reset();
    const int discarded = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (discarded < 0 || ::dup2(discarded, 1) < 0 || ::dup2(errors.write.get(), 2) < 0) {
        ::_exit(quor_runtime::failure_exit_status);
    }
    std::string ending(returned_word);
    {
        const quor_runtime::ScopedCapture to_standard_error(nullptr);
        try {
            run(statement);
        } catch (...) {
            ending = std::string(threw_word) + thrown_by_the_statement();
        }
    }
    (void)write_all(record.write.get(), ending);
    ::_exit(0);
}

std::string ended_line(const StatementEnd& end) {
    switch (end.how) {
        case StatementEnd::How::Exited: return fmt::format("exited with status {}", end.number);
        case StatementEnd::How::Killed:
            return fmt::format("killed by signal {} ({})", end.number,
                               quor_runtime::signal_description(end.number));
        case StatementEnd::How::Returned: return "the statement returned";
        case StatementEnd::How::Threw: return "the statement threw " + end.detail;
        case StatementEnd::How::OutlivedTheTimeLimit:
            return "the statement outlived the test's time limit, and its process was killed";
        case StatementEnd::How::NotStarted:
            return "the statement's process could not be started: " + end.detail;
    }
    return {};
}

}  // namespace

StatementEnd run_in_process_of_its_own(void (*run)(void*), void* statement) {
    const auto not_started = [](int error) {
        return StatementEnd{.how = StatementEnd::How::NotStarted, .detail = std::strerror(error)};
    };
    auto errors = make_watched_pipe();
    if (!errors) {
        return not_started(errors.error());
    }
    auto record = make_watched_pipe();
    if (!record) {
        return not_started(record.error());
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        return not_started(errno);
    }
    if (child == 0) {
        run_statement_here(parent, run, statement, *errors, *record);
    }
    errors->write.reset();
    record->write.reset();
    ChildProcess forked(child);
    const Watched watched = watch(forked, errors->read, record->read, current_test_deadline());
    StatementEnd end{.error_output = watched.output};
    const int wait_status = std::get<ProcessEnded>(watched.end).wait_status;
    // A signal that the statement raised ends its process, even when it arrives after the
    // statement returned (ThreadSanitizer delivers it at a later call).
    if (watched.killed_at_deadline) {
        end.how = StatementEnd::How::OutlivedTheTimeLimit;
    } else if (WIFSIGNALED(wait_status)) {
        end.how = StatementEnd::How::Killed;
        end.number = WTERMSIG(wait_status);
    } else if (watched.record == returned_word) {
        end.how = StatementEnd::How::Returned;
    } else if (watched.record.starts_with(threw_word)) {
        end.how = StatementEnd::How::Threw;
        end.detail = watched.record.substr(threw_word.size());
    } else {
        end.how = StatementEnd::How::Exited;
        end.number = WEXITSTATUS(wait_status);
    }
    return end;
}

bool ended_as(const StatementEnd& end, const std::optional<ProcessEndPredicate>& predicate) {
    using How = StatementEnd::How;
    if (!predicate) {
        return end.how == How::Killed || (end.how == How::Exited && end.number != 0);
    }
    return std::visit(
        [&](const auto& asked) {
            using Asked = std::decay_t<decltype(asked)>;
            if constexpr (std::is_same_v<Asked, ExitedWith>) {
                return end.how == How::Exited && end.number == asked.status;
            } else {
                static_assert(std::is_same_v<Asked, KilledBy>);
                return end.how == How::Killed && end.number == asked.signal;
            }
        },
        *predicate);
}

std::string death_failure_message(std::string_view statement, std::string_view predicate_text,
                                  const StatementEnd& end, std::optional<std::string_view> expected,
                                  std::string_view because, std::string_view message) {
    std::string text = predicate_text.empty() ? fmt::format("assertion `{} dies` failed", statement)
                                              : fmt::format("assertion `{} ends as {}` failed",
                                                            statement, predicate_text);
    if (!message.empty()) {
        text.append(": ").append(message);
    }
    text += fmt::format("\n    ended: {}\n   stderr: {}", ended_line(end),
                        quor_runtime::text_rendering(end.error_output));
    if (expected) {
        text += fmt::format("\n expected: {}", *expected);
    }
    if (!because.empty()) {
        text += fmt::format("\n  because: {}", because);
    }
    return text;
}

void judge_end(quor_runtime::OnFailure on_failure, const StatementEnd& end,
               const std::optional<ProcessEndPredicate>& predicate,
               const ErrorOutputMatcher& matcher, CheckTexts texts, std::source_location where,
               OwnMessage own_message) {
    const auto message = [&] {
        return own_message.format != nullptr ? own_message.format(own_message.arguments)
                                             : std::string();
    };
    if (!ended_as(end, predicate)) {
        quor_runtime::check_failed(on_failure,
                                   death_failure_message(texts.statement, texts.predicate, end,
                                                         std::nullopt, {}, message()),
                                   where);
        return;
    }
    const Match found = matcher.match(matcher.matcher, end.error_output);
    if (!found.matches) {
        const std::string expected = "stderr that " + matcher.describe(matcher.matcher);
        quor_runtime::check_failed(on_failure,
                                   death_failure_message(texts.statement, texts.predicate, end,
                                                         expected, found.because, message()),
                                   where);
    }
}

std::string ContainsRegex::describe() const {
    return "contains a match of the regular expression " + quor_runtime::text_rendering(pattern);
}

Match ContainsRegex::match(std::string_view text) const {
    matcher_detail::fill_the_narrowing_cache();
    try {
        const std::regex expression{pattern, std::regex::ECMAScript};
        return {std::regex_search(text.begin(), text.end(), expression)};
    } catch (const std::regex_error& error) {
        return {false, fmt::format("the regular expression is not valid: {}", error.what())};
    }
}

}  // namespace quor_harness::death_detail

#if QUOR_ADDRESS_SANITIZER
// LeakSanitizer asks this before its check at exit. A statement's process was forked from one
// thread of a process of many: what the other threads held, only on their stacks, looks lost
// there, and the check would turn an exit() of the statement into status 1 with a report of
// leaks that are not. The check is off in such a process, and only there.
extern "C" int __lsan_is_turned_off() {  // NOLINT(bugprone-reserved-identifier)
    return quor_harness::death_detail::in_a_statement_process ? 1 : 0;
}
#endif
