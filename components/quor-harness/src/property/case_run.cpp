#include "property/case_run.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "output/file_identity.hpp"
#include "process/record.hpp"
#include "process/watch.hpp"
#include "quor/harness/output_sink.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/print.hpp"
#include "quor/runtime/process.hpp"
#include "quor/runtime/test_context.hpp"

namespace quor_harness {
namespace {

std::optional<CaseFailure> failure_of(const PropertyBodyResult& result) {
    if (const auto* outcome = std::get_if<0>(&result.value())) {
        if (!*outcome) {
            return CaseFailure{outcome->error().kind, outcome->error().text};
        }
        return std::nullopt;
    }
    const auto& returned = std::get<1>(result.value());
    if (!returned) {
        return CaseFailure{FailureKind::Error, quor_runtime::report_form(returned.error())};
    }
    return std::nullopt;
}

// What a case's process hands back on its pipe: a record (process/record.hpp) of how the case
// ended, "passed", "failed" or "skipped" (the whole property asked to be skipped); the kind of
// its failure, "-" when it did not fail; the failure's message or the skip's reason; and what the
// case printed, when it is kept.
constexpr std::string_view header_name = "quor-case-result";
constexpr std::string_view header_version = "1";
constexpr std::string_view no_failure = "-";

struct CasePassed {};
struct CaseSkipped {
    std::string reason;
};
using Ending = std::variant<CasePassed, CaseFailure, CaseSkipped>;

struct Handed {
    Ending ending;
    std::string output;
};

std::string encode(const Ending& ending, std::string_view output) {
    struct Fields {
        std::string_view end;
        std::string_view failure;
        std::string_view message;
    };
    const Fields fields = std::visit(
        [](const auto& e) -> Fields {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, CasePassed>) {
                return {"passed", no_failure, ""};
            } else if constexpr (std::is_same_v<E, CaseFailure>) {
                return {"failed", failure_kind_name(e.kind), e.message};
            } else {
                static_assert(std::is_same_v<E, CaseSkipped>);
                return {"skipped", no_failure, e.reason};
            }
        },
        ending);
    std::string record;
    append_word(record, header_name, header_version);
    append_word(record, "end", fields.end);
    append_word(record, "failure", fields.failure);
    append_text(record, "message", fields.message);
    append_text(record, "output", output);
    return record;
}

std::optional<Handed> decode(std::string_view record) {
    RecordReader reader(record);
    if (reader.word(header_name) != header_version) {
        return std::nullopt;
    }
    const auto end = reader.word("end");
    const auto failure = reader.word("failure");
    const auto message = reader.text("message");
    const auto output = reader.text("output");
    if (!end || !failure || !message || !output || !reader.at_end()) {
        return std::nullopt;
    }
    const auto kind = failure_kind_named(*failure);
    if (*end == "failed" && kind) {
        return Handed{CaseFailure{*kind, std::string(*message)}, std::string(*output)};
    }
    if (*failure != no_failure) {
        return std::nullopt;
    }
    if (*end == "passed" && message->empty()) {
        return Handed{CasePassed{}, std::string(*output)};
    }
    if (*end == "skipped") {
        return Handed{CaseSkipped{std::string(*message)}, std::string(*output)};
    }
    return std::nullopt;
}

// The case's side of the fork: runs the case, hands back how it ended and ends without running
// anything of the process it was forked from (its exit handlers, its static destructors).
[[noreturn]] void run_as_case_process(PropertyCases& cases, int record_fd, bool keep_output) {
    // The case may close the pipe and open a file that takes its number.
    const auto record_file = identity_of(record_fd);
    const auto printed = std::make_shared<quor_runtime::CaptureBuffer>();
    Ending ending = CasePassed{};
    {
        const quor_runtime::ScopedCapture capture(printed);
        try {
            if (auto failure = case_failure(cases)) {
                ending = std::move(*failure);
            }
        } catch (const quor_runtime::TestSkip& skip) {
            ending = CaseSkipped{skip.reason()};
        }
    }
    const std::string record = encode(ending, keep_output ? printed->contents() : std::string());
    if (!is_same_file(record_fd, record_file)) {
        // Nothing written into a file of the case's: it fails as a process that never reported.
        ::_exit(quor_runtime::failure_exit_status);
    }
    (void)write_all(record_fd, record);
    ::_exit(0);
}

}  // namespace

std::optional<CaseFailure> case_failure(PropertyCases& cases) {
    try {
        const PropertyBodyResult result = [&] {
            const quor_runtime::QuietFailures quiet;
            return cases.run();
        }();
        return failure_of(result);
    } catch (const quor_runtime::TestAbort& abort) {
        return CaseFailure{FailureKind::Assertion, abort.message()};
    } catch (const quor_runtime::TestSkip&) {
        throw;  // the whole property is skipped
    } catch (const std::exception& error) {
        return CaseFailure{FailureKind::Exception, error.what()};
    } catch (...) {
        return CaseFailure{FailureKind::Exception,
                           "an exception of a type that is not a std::exception"};
    }
}

std::optional<CaseFailure> case_failure_in_process(PropertyCases& cases,
                                                   const CaseProcess& process) {
    const auto could_not_start = [](int error) {
        ProcessFailure failure = start_failure("case's", error);
        return CaseFailure{failure.kind, std::move(failure.line)};
    };
    auto pipe = make_watched_pipe();
    if (!pipe) {
        return could_not_start(pipe.error());
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        return could_not_start(errno);
    }
    if (child == 0) {
        // Killed when this thread, which waits for it, ends, and so with its process.
        if (!ends_with_parent(parent)) {
            ::_exit(quor_runtime::failure_exit_status);
        }
        pipe->read.reset();
        run_as_case_process(cases, pipe->write.get(), process.keep_output);
    }
    pipe->write.reset();
    ChildProcess forked(child);
    FileDescriptor no_output;
    Watched watched =
        watch(forked, no_output, pipe->read, std::chrono::steady_clock::now() + process.time_limit);
    auto handed = decode(watched.record);
    if (auto failure =
            end_failure(std::get<ProcessEnded>(watched.end), watched.killed_at_deadline,
                        handed.has_value(), fmt::format("{} ms", process.time_limit.count()))) {
        return CaseFailure{failure->kind, std::move(failure->line)};
    }
    if (!handed->output.empty()) {
        quor_runtime::print_stdout(handed->output);
    }
    return std::visit(
        [](auto& ending) -> std::optional<CaseFailure> {
            using E = std::decay_t<decltype(ending)>;
            if constexpr (std::is_same_v<E, CasePassed>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<E, CaseFailure>) {
                return std::move(ending);
            } else {
                static_assert(std::is_same_v<E, CaseSkipped>);
                throw quor_runtime::TestSkip(std::move(ending.reason));
            }
        },
        handed->ending);
}

}  // namespace quor_harness
