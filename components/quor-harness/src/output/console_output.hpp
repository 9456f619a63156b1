#pragma once
// The harness's console: its report on standard output and its error lines on standard error,
// written to duplicates of descriptors 1 and 2 taken when the harness starts, so that a test that
// closes or replaces either cannot take the report with it. Into a pipe or a file the report is
// held back and written in blocks, at the latest a moment after its first held byte; on a
// terminal, or while the tests write to the same stream, every write goes out at once.
//
// A test that closes the duplicates themselves (and may open files of its own in their place)
// gets nothing written into its files: the report goes on to descriptor 1 while that is still
// the file the duplicate was, the error lines to descriptor 2, and the run's end says that the
// descriptors were taken.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <thread>

#include "output/descriptor_buffer.hpp"
#include "output/file_identity.hpp"
#include "quor/harness/output_sink.hpp"

namespace quor_harness {

// The report's stream. Text into a terminal goes out at once; into anything else it is held
// back, and written when the buffer is full, when it is flushed, or by a thread of the sink's own
// `delay` after the first held byte, so that a line still shows soon when nothing follows it (a
// test's begun line before a test that never returns). The first write goes out at once, so that
// a stream that cannot be written stops the run before any test starts.
class ReportSink final : public OutputSink {
public:
    struct Options {
        std::size_t capacity = 64 * 1024;
        std::chrono::milliseconds delay{50};
        // The standard descriptor that `fd` duplicates, if any: written to once a test has
        // taken `fd` away, while it is still the same file.
        int standard_fd = -1;
    };

    // `fd` is not owned; it must outlive the sink.
    explicit ReportSink(ConsoleDescriptor fd) : ReportSink(fd, Options{}) {}
    ReportSink(ConsoleDescriptor fd, Options options);
    // Stops the sink's thread and writes out what is held.
    ~ReportSink() override;
    ReportSink(const ReportSink&) = delete;
    ReportSink& operator=(const ReportSink&) = delete;

    // One thread writes, flushes and asks for writing through.
    [[nodiscard]] WriteResult write(std::string_view text) override;
    // Also fails (IoError::descriptor_taken) once a test has taken the descriptor away, though
    // every byte reached the standard descriptor.
    [[nodiscard]] WriteResult flush() override;
    void write_through() override;
    [[nodiscard]] bool is_terminal() const override { return terminal_; }

    // From any thread, a signal handler too: see DescriptorBuffer::write_out_at_abrupt_end.
    void write_out_at_abrupt_end() noexcept { buffer_.write_out_at_abrupt_end(); }

private:
    void schedule_write_out();
    void write_out_when_due();

    DescriptorBuffer buffer_;
    Options options_;
    bool terminal_;
    bool through_;
    bool first_written_ = false;
    // Set by the writing thread when it holds bytes back, cleared by the sink's thread before it
    // writes them out.
    std::atomic<bool> scheduled_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;       // under mutex_
    bool stopping_ = false;  // under mutex_
    std::thread writer_;     // started with the first held bytes
};

// The error lines: each written at once, after everything the report holds back, so that the
// two streams keep their order where they meet (a terminal, `2>&1`). Once a test has taken `fd`
// away, they go to `standard_fd` (when not -1), whatever it is by then.
class ErrorSink final : public OutputSink {
public:
    ErrorSink(ConsoleDescriptor fd, OutputSink& report, int standard_fd = -1)
        : fd_(fd), file_(identity_of(fd.value_or(-1))), standard_fd_(standard_fd), report_(report) {
    }
    [[nodiscard]] WriteResult write(std::string_view text) override;
    [[nodiscard]] bool is_terminal() const override;

    // Where a line goes now: `fd` while it is still its file, else `standard_fd`. -1 when
    // neither is there. Async-signal-safe.
    [[nodiscard]] int destination() const noexcept;

private:
    ConsoleDescriptor fd_;
    std::optional<FileIdentity> file_;  // what `fd_` was when the sink was made
    int standard_fd_;
    OutputSink& report_;
};

// A duplicate of a standard descriptor, taken once, closed on exec and above 2; closed with its
// owner, unless a test has closed it meanwhile (its number may then be a file of the test's).
class StandardDuplicate {
public:
    explicit StandardDuplicate(int standard_fd);
    ~StandardDuplicate();
    StandardDuplicate(const StandardDuplicate&) = delete;
    StandardDuplicate& operator=(const StandardDuplicate&) = delete;
    // The error of the duplication (EBADF for a closed descriptor) when there is none.
    [[nodiscard]] const ConsoleDescriptor& descriptor() const { return descriptor_; }

private:
    ConsoleDescriptor descriptor_;
    std::optional<FileIdentity> file_;
};

// The console of the harness's process: the duplicates, the report on the first and the error
// lines on the second; while it lives, registered with the runtime's crash reporting as the
// process's output at an abrupt end (a crash or an exit in a test, crash.hpp), which writes out
// what the report holds back before the end's line and puts the line on the error descriptor.
// One at a time.
class ConsoleOutput final {
public:
    ConsoleOutput();
    // Once no crash on another thread is still writing it out.
    ~ConsoleOutput();
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    [[nodiscard]] OutputSink& out() { return out_; }
    [[nodiscard]] OutputSink& err() { return err_; }

private:
    // What the runtime calls at an abrupt end, with the console as `console`: async-signal-safe.
    static void write_held_back(void* console) noexcept;
    [[nodiscard]] static int error_fd(void* console) noexcept;

    StandardDuplicate out_fd_{STDOUT_FILENO};
    StandardDuplicate err_fd_{STDERR_FILENO};
    ReportSink out_{out_fd_.descriptor(), {.standard_fd = STDOUT_FILENO}};
    ErrorSink err_{err_fd_.descriptor(), out_, STDERR_FILENO};
};

}  // namespace quor_harness
