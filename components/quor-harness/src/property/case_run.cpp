#include "property/case_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "output/file_identity.hpp"
#include "quor/harness/output_sink.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/print.hpp"
#include "quor/runtime/process.hpp"
#include "quor/runtime/running_test.hpp"

namespace quor_harness {
namespace {

std::optional<CaseFailure> failure_of(const PropertyBodyResult& result) {
    if (const auto* outcome = std::get_if<0>(&result.value())) {
        if (!*outcome) {
            return CaseFailure{FailureKind::Error, outcome->error()};
        }
        return std::nullopt;
    }
    const auto& returned = std::get<1>(result.value());
    if (!returned) {
        return CaseFailure{FailureKind::Error, quor_runtime::report_form(returned.error())};
    }
    return std::nullopt;
}

// What a case's process hands back on its pipe: how the case ended, then what it printed.
//   P                                  passed
//   F <kind: 1 byte> <message: text>   failed
//   S <reason: text>                   asked to skip the property
// where a text is its length (8 bytes, little-endian) and its bytes; the output follows as one
// more text.
enum class CaseEnd : char { Passed = 'P', Failed = 'F', Skipped = 'S' };

void append_text(std::string& record, std::string_view text) {
    std::uint64_t size = text.size();
    for (int byte = 0; byte < 8; ++byte) {
        record.push_back(static_cast<char>(size & 0xff));
        size >>= 8;
    }
    record.append(text);
}

class RecordReader {
public:
    explicit RecordReader(std::string_view record) : rest_(record) {}

    std::optional<char> byte() {
        if (rest_.empty()) {
            return std::nullopt;
        }
        const char value = rest_.front();
        rest_.remove_prefix(1);
        return value;
    }

    std::optional<std::string> text() {
        if (rest_.size() < 8) {
            return std::nullopt;
        }
        std::uint64_t size = 0;
        for (int byte = 7; byte >= 0; --byte) {
            size = (size << 8) | static_cast<unsigned char>(rest_[static_cast<std::size_t>(byte)]);
        }
        rest_.remove_prefix(8);
        if (rest_.size() < size) {
            return std::nullopt;
        }
        std::string value(rest_.substr(0, size));
        rest_.remove_prefix(size);
        return value;
    }

    [[nodiscard]] bool at_end() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

struct CasePassed {};
struct CaseSkipped {
    std::string reason;
};
using Ending = std::variant<CasePassed, CaseFailure, CaseSkipped>;

struct Handed {
    Ending ending;
    std::string output;
};

std::optional<Handed> decode(std::string_view record) {
    RecordReader reader(record);
    const auto tag = reader.byte();
    if (!tag) {
        return std::nullopt;
    }
    std::optional<Ending> ending;
    switch (static_cast<CaseEnd>(*tag)) {
        case CaseEnd::Passed: ending = CasePassed{}; break;
        case CaseEnd::Failed: {
            const auto kind = reader.byte();
            auto message = reader.text();
            const auto known = std::ranges::find_if(every_failure_kind, [&](FailureKind each) {
                return kind && static_cast<char>(each) == *kind;
            });
            if (message && known != std::end(every_failure_kind)) {
                ending = CaseFailure{*known, std::move(*message)};
            }
            break;
        }
        case CaseEnd::Skipped:
            if (auto reason = reader.text()) {
                ending = CaseSkipped{std::move(*reason)};
            }
            break;
    }
    auto output = reader.text();
    if (!ending || !output || !reader.at_end()) {
        return std::nullopt;
    }
    return Handed{std::move(*ending), std::move(*output)};
}

// The case's side of the fork: runs the case, hands back how it ended and ends without running
// anything of the process it was forked from (its exit handlers, its static destructors).
[[noreturn]] void run_as_case_process(PropertyCases& cases, int record_fd, bool keep_output) {
    // The case may close the pipe and open a file that takes its number.
    const auto record_file = identity_of(record_fd);
    const auto printed = std::make_shared<quor_runtime::CaptureBuffer>();
    std::string record;
    {
        const quor_runtime::ScopedCapture capture(printed);
        try {
            if (const auto failure = case_failure(cases)) {
                record.push_back(static_cast<char>(CaseEnd::Failed));
                record.push_back(static_cast<char>(failure->kind));
                append_text(record, failure->message);
            } else {
                record.push_back(static_cast<char>(CaseEnd::Passed));
            }
        } catch (const quor_runtime::TestSkip& skip) {
            record.push_back(static_cast<char>(CaseEnd::Skipped));
            append_text(record, skip.reason());
        }
    }
    append_text(record, keep_output ? printed->contents() : std::string());
    if (!is_same_file(record_fd, record_file)) {
        // Nothing written into a file of the case's: it fails as a process that never reported.
        ::_exit(quor_runtime::failure_exit_status);
    }
    (void)write_all(record_fd, record);
    ::_exit(0);
}

// In the case's process, just forked from `parent`'s thread that waits for it: killed when that
// thread ends, which it does only once the case has ended, or with its process, however that
// ends. False when `parent` ended before it could be asked.
bool ends_with_parent(pid_t parent) {
    return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent;
}

struct Waited {
    std::string record;
    int wait_status = 0;
    bool killed_for_time = false;
};

// A descriptor that becomes readable when the process ends, so that the end is seen even while
// a process forked by another thread at the same moment holds the pipe's writing end open.
int process_descriptor(pid_t process) {
    return static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
}

void read_available(int fd, std::string& into, bool& closed) {
    char block[4096];
    for (;;) {
        const ssize_t count = ::read(fd, block, sizeof block);
        if (count > 0) {
            into.append(block, static_cast<std::size_t>(count));
        } else if (count == 0) {
            closed = true;
            return;
        } else if (errno != EINTR) {
            return;  // EAGAIN: nothing more for now
        }
    }
}

Waited wait_for(pid_t process, int record_fd, std::chrono::milliseconds time_limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + time_limit;
    const int ended_fd = process_descriptor(process);
    Waited waited;
    bool record_open = true;
    bool ended = false;
    // Without a descriptor of the process, its end is the end of its pipe.
    while (ended_fd >= 0 ? !ended : record_open) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ::kill(process, SIGKILL);  // not yet waited for, so the id is still the case's
            waited.killed_for_time = true;
            break;
        }
        pollfd watched[2] = {{.fd = record_open ? record_fd : -1, .events = POLLIN, .revents = 0},
                             {.fd = ended_fd, .events = POLLIN, .revents = 0}};
        const int ready = ::poll(watched, ended_fd >= 0 ? 2 : 1,
                                 static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
        if (ready < 0 && errno != EINTR) {
            ::kill(process, SIGKILL);
            break;
        }
        if (ready <= 0) {
            continue;
        }
        ended = ended_fd >= 0 && watched[1].revents != 0;
        if (record_open) {
            bool closed = false;
            read_available(record_fd, waited.record, closed);
            record_open = !closed;
        }
    }
    if (ended_fd >= 0) {
        ::close(ended_fd);
    }
    while (::waitpid(process, &waited.wait_status, 0) < 0 && errno == EINTR) {
    }
    return waited;
}

CaseFailure could_not_start(int error) {
    return {FailureKind::Harness,
            fmt::format("the case's process could not be started: {}", std::strerror(error))};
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
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return could_not_start(errno);
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return could_not_start(error);
    }
    if (child == 0) {
        if (!ends_with_parent(parent)) {
            ::_exit(quor_runtime::failure_exit_status);
        }
        ::close(pipe_fds[0]);
        const int flags = ::fcntl(pipe_fds[1], F_GETFL);
        ::fcntl(pipe_fds[1], F_SETFL, flags & ~O_NONBLOCK);
        run_as_case_process(cases, pipe_fds[1], process.keep_output);
    }
    ::close(pipe_fds[1]);
    const Waited waited = wait_for(child, pipe_fds[0], process.time_limit);
    ::close(pipe_fds[0]);

    if (waited.killed_for_time) {
        return CaseFailure{FailureKind::TimedOut,
                           fmt::format("process killed after {} ms", process.time_limit.count())};
    }
    if (WIFSIGNALED(waited.wait_status)) {
        const int signal_number = WTERMSIG(waited.wait_status);
        return CaseFailure{FailureKind::Crash,
                           fmt::format("process ended by signal {} ({})", signal_number,
                                       quor_runtime::signal_description(signal_number))};
    }
    auto handed = decode(waited.record);
    if (!handed) {
        const int status = WIFEXITED(waited.wait_status) ? WEXITSTATUS(waited.wait_status) : -1;
        return CaseFailure{FailureKind::Exit,
                           fmt::format("process exited with status {} before reporting", status)};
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
