#include "output/console_output.hpp"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "quor/runtime/crash.hpp"

namespace quor_harness {

ReportSink::ReportSink(ConsoleDescriptor fd, Options options)
    : buffer_(fd, options.capacity, options.standard_fd), options_(options),
      terminal_(fd && ::isatty(*fd) == 1), through_(terminal_) {}

ReportSink::~ReportSink() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable()) {
        writer_.join();
    }
    (void)buffer_.write_out();
}

WriteResult ReportSink::write(std::string_view text) {
    if (const WriteResult appended = buffer_.append(text); !appended) {
        return appended;
    }
    if (through_ || !first_written_) {
        first_written_ = true;
        return buffer_.write_out();
    }
    schedule_write_out();
    return buffer_.status();
}

WriteResult ReportSink::flush() {
    const WriteResult written = buffer_.write_out();
    if (written && buffer_.descriptor_taken()) {
        return std::unexpected(IoError{EBADF, true});
    }
    return written;
}

void ReportSink::write_through() {
    through_ = true;
    // An error stays for the next write to return.
    (void)buffer_.write_out();
}

void ReportSink::schedule_write_out() {
    if (scheduled_.exchange(true)) {
        return;
    }
    if (!writer_.joinable()) {
        try {
            writer_ = std::thread([this] { write_out_when_due(); });
        } catch (const std::system_error&) {
            // Without a thread of its own, the sink holds nothing back.
            through_ = true;
            (void)buffer_.write_out();
            return;
        }
    }
    {
        const std::lock_guard lock(mutex_);
        due_ = true;
    }
    wake_.notify_one();
}

void ReportSink::write_out_when_due() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return due_ || stopping_; });
        // Whatever follows the first held byte within the delay goes out with it. At the end,
        // the owner writes out what is left.
        if (stopping_ || wake_.wait_for(lock, options_.delay, [this] { return stopping_; })) {
            return;
        }
        due_ = false;
        lock.unlock();
        // Cleared before the bytes are claimed: a byte appended after this schedules again,
        // one appended before is claimed now.
        scheduled_.store(false, std::memory_order_seq_cst);
        (void)buffer_.write_out();
        lock.lock();
    }
}

WriteResult ErrorSink::write(std::string_view text) {
    // The report's own error, if any, is the report's to return.
    (void)report_.flush();
    if (!fd_) {
        return std::unexpected(fd_.error());
    }
    const int fd = destination();
    if (fd < 0) {
        return std::unexpected(IoError{EBADF, true});
    }
    return write_all(fd, text);
}

bool ErrorSink::is_terminal() const {
    return fd_ && ::isatty(*fd_) == 1;
}

int ErrorSink::destination() const noexcept {
    if (!fd_) {
        return -1;
    }
    return is_same_file(*fd_, file_) ? *fd_ : standard_fd_;
}

namespace {

ConsoleDescriptor duplicate(int standard_fd) {
    const int copy = ::fcntl(standard_fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (copy < 0) {
        return std::unexpected(IoError{errno});
    }
    return copy;
}

}  // namespace

StandardDuplicate::StandardDuplicate(int standard_fd)
    : descriptor_(duplicate(standard_fd)), file_(identity_of(descriptor_.value_or(-1))) {}

StandardDuplicate::~StandardDuplicate() {
    if (descriptor_) {
        close_if_same_file(*descriptor_, file_);
    }
}

ConsoleOutput::ConsoleOutput() {
    quor_runtime::register_abrupt_end_output(&write_held_back, &error_fd, this);
}

ConsoleOutput::~ConsoleOutput() {
    quor_runtime::unregister_abrupt_end_output();
}

void ConsoleOutput::write_held_back(void* console) noexcept {
    static_cast<ConsoleOutput*>(console)->out_.write_out_at_abrupt_end();
}

int ConsoleOutput::error_fd(void* console) noexcept {
    return static_cast<const ConsoleOutput*>(console)->err_.destination();
}

}  // namespace quor_harness
