// The console's streams: bytes held back and written in blocks, whole and in order whoever
// writes them out; the report's sink on a pipe, on a terminal and when the tests share its
// stream; the error lines after the report; the output of an abrupt end; the duplicates of the
// standard descriptors.

#include "output/console_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "output/descriptor_buffer.hpp"
#include "quor/runtime/crash.hpp"

namespace {

using namespace std::chrono_literals;
using quor_harness::DescriptorBuffer;
using quor_harness::ErrorSink;
using quor_harness::IoError;
using quor_harness::ReportSink;
using quor_harness::StandardDuplicate;

// A descriptor closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_;
};

class Pipe {
public:
    Pipe() : Pipe(made()) {}
    Descriptor read;
    Descriptor write;

private:
    explicit Pipe(std::array<int, 2> ends) : read(ends[0]), write(ends[1]) {}
    static std::array<int, 2> made() {
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot create a pipe");
        }
        return ends;
    }
};

// What can be read from `fd` within `patience`, up to `size` bytes; stops early at the end.
std::string read_for(int fd, std::size_t size, std::chrono::milliseconds patience) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (text.size() < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&waiting, 1, static_cast<int>(std::max(left.count(), 0L))) <= 0) {
            return text;
        }
        std::array<char, 4096> block{};
        const ssize_t got = ::read(fd, block.data(), std::min(block.size(), size - text.size()));
        if (got <= 0) {
            return text;
        }
        text.append(block.data(), static_cast<std::size_t>(got));
    }
    return text;
}

// What is in the pipe now: everything written before the call.
std::string read_now(int fd) {
    return read_for(fd, 1 << 20, 0ms);
}

// Bounds a wait for bytes that must come, so that a test that fails does not hang; never
// reached when the bytes come.
constexpr auto generous = 30s;

// Reads a pipe to its end on a thread of its own, so that writers never block on it.
class Collector {
public:
    explicit Collector(int fd)
        : thread_([this, fd] {
              std::array<char, 65536> block{};
              while (true) {
                  const ssize_t got = ::read(fd, block.data(), block.size());
                  if (got < 0 && errno == EINTR) {
                      continue;
                  }
                  if (got <= 0) {
                      return;
                  }
                  text_.append(block.data(), static_cast<std::size_t>(got));
              }
          }) {}
    ~Collector() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Once every writer has closed the pipe.
    std::string text() {
        thread_.join();
        return text_;
    }

private:
    std::string text_;
    std::thread thread_;
};

// SIGPIPE ignored, as the runtime's process start has it, while the guard lives.
class IgnoredSigpipe {
public:
    IgnoredSigpipe() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~IgnoredSigpipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

// Text that tells every position apart from its neighbours.
std::string pattern(std::size_t from, std::size_t size) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('!' + (from + i) % 89);
    }
    return text;
}

// ---- Held bytes

struct BlockCase {
    std::size_t capacity;
    std::vector<std::size_t> sizes;  // of the texts appended one after the other
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << "capacity " << c.capacity << ", " << c.sizes.size() << " texts";
}

class HeldBytes : public testing::TestWithParam<BlockCase> {};

TEST_P(HeldBytes, ComeOutWholeAndInOrder) {
    Pipe pipe;
    Collector collected(pipe.read.get());
    std::string expected;
    {
        DescriptorBuffer buffer(pipe.write.get(), GetParam().capacity);
        for (const std::size_t size : GetParam().sizes) {
            const std::string text = pattern(expected.size(), size);
            expected += text;
            ASSERT_TRUE(buffer.append(text));
        }
        ASSERT_TRUE(buffer.write_out());
    }
    pipe.write.reset();
    EXPECT_EQ(collected.text(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleOutput, HeldBytes,
    testing::Values(
        // Texts that wrap around the buffer's end, fill it exactly, and exceed it.
        BlockCase{7, {1, 2, 3, 5, 7, 11, 13, 6, 7, 1}}, BlockCase{1, {10, 1}},
        // A report's lines, then a failure section of a megabyte.
        BlockCase{64 * 1024, std::vector<std::size_t>(5000, 41)},
        BlockCase{64 * 1024, {100, 1 << 20, 3}}));

TEST(HeldBytesWrittenByOthers, KeepTheirOrderAndComeOutOnce) {
    // The report's thread appends while the sink's thread and a crashing test's thread write
    // out what is held.
    Pipe pipe;
    Collector collected(pipe.read.get());
    std::string expected;
    {
        DescriptorBuffer buffer(pipe.write.get(), 1024);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            while (!done) {
                (void)buffer.write_out();
                std::this_thread::yield();
            }
        });
        std::thread abrupt([&] {
            while (!done) {
                buffer.write_out_at_abrupt_end();
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < 20'000; ++i) {
            const std::string line = fmt::format("test many::t{:05} ... ok\n", i);
            expected += line;
            ASSERT_TRUE(buffer.append(line));
        }
        done = true;
        writer.join();
        abrupt.join();
        ASSERT_TRUE(buffer.write_out());
    }
    pipe.write.reset();
    EXPECT_EQ(collected.text(), expected);
}

TEST(HeldBytesWithAFailedWrite, KeepTheErrorAndWriteNoMore) {
    const IgnoredSigpipe ignored;
    Pipe pipe;
    pipe.read.reset();
    DescriptorBuffer buffer(pipe.write.get(), 16);
    EXPECT_TRUE(buffer.append("held back"));
    const auto written = buffer.write_out();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, EPIPE);
    const auto appended = buffer.append("more");
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().code, EPIPE);
    buffer.write_out_at_abrupt_end();
    EXPECT_EQ(buffer.status().error().code, EPIPE);
}

TEST(HeldBytesWithoutADescriptor, FailEveryWriteWithItsError) {
    DescriptorBuffer buffer(std::unexpected(IoError{EBADF}), 16);
    const auto appended = buffer.append("text");
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().code, EBADF);
    EXPECT_EQ(buffer.write_out().error().code, EBADF);
}

// ---- The report's sink

// The sink's own thread would write held bytes out only after an hour.
constexpr ReportSink::Options holding{.capacity = 1024, .delay = 1h};

TEST(ReportSink, WritesItsFirstTextAtOnceAndHoldsBackTheNextUntilFlushed) {
    Pipe pipe;
    ReportSink sink(pipe.write.get(), holding);
    EXPECT_FALSE(sink.is_terminal());
    ASSERT_TRUE(sink.write("\nrunning 2 tests\n"));
    EXPECT_EQ(read_now(pipe.read.get()), "\nrunning 2 tests\n");
    ASSERT_TRUE(sink.write("test a ... "));
    ASSERT_TRUE(sink.write("ok\n"));
    EXPECT_EQ(read_now(pipe.read.get()), "");
    ASSERT_TRUE(sink.flush());
    EXPECT_EQ(read_now(pipe.read.get()), "test a ... ok\n");
}

TEST(ReportSink, WritesHeldBytesOnItsOwnWhenNothingFollows) {
    // A test's begun line before a test that never returns.
    Pipe pipe;
    ReportSink sink(pipe.write.get(), {.capacity = 1024, .delay = 10ms});
    const std::string expected = "\nrunning 1 test\ntest hangs ... ";
    ASSERT_TRUE(sink.write("\nrunning 1 test\n"));
    ASSERT_TRUE(sink.write("test hangs ... "));
    EXPECT_EQ(read_for(pipe.read.get(), expected.size(), generous), expected);
}

TEST(ReportSink, WritesEveryTextAtOnceOnceTheTestsWriteToItsStream) {
    Pipe pipe;
    ReportSink sink(pipe.write.get(), holding);
    ASSERT_TRUE(sink.write("\nrunning 1 test\n"));
    ASSERT_TRUE(sink.write("held\n"));
    sink.write_through();
    EXPECT_EQ(read_now(pipe.read.get()), "\nrunning 1 test\nheld\n");
    ASSERT_TRUE(sink.write("test a ... "));
    EXPECT_EQ(read_now(pipe.read.get()), "test a ... ");
}

TEST(ReportSink, OnATerminalWritesEveryTextAtOnce) {
    const Descriptor controller(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(controller.get(), 0);
    ASSERT_EQ(::grantpt(controller.get()), 0);
    ASSERT_EQ(::unlockpt(controller.get()), 0);
    const Descriptor terminal(::open(::ptsname(controller.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(terminal.get(), 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(terminal.get(), &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(terminal.get(), TCSANOW, &raw), 0);

    ReportSink sink(terminal.get(), holding);
    EXPECT_TRUE(sink.is_terminal());
    const std::string expected = "\nrunning 1 test\ntest a ... ";
    ASSERT_TRUE(sink.write("\nrunning 1 test\n"));
    ASSERT_TRUE(sink.write("test a ... "));
    // Held back, the second text would come only after an hour.
    EXPECT_EQ(read_for(controller.get(), expected.size(), generous), expected);
}

TEST(ReportSink, WritesOutWhatItHoldsAtAnAbruptEnd) {
    Pipe pipe;
    ReportSink sink(pipe.write.get(), holding);
    ASSERT_TRUE(sink.write("\nrunning 1 test\n"));
    ASSERT_TRUE(sink.write("test crashes ... "));
    sink.write_out_at_abrupt_end();
    EXPECT_EQ(read_now(pipe.read.get()), "\nrunning 1 test\ntest crashes ... ");
}

TEST(ReportSink, WritesOutWhatItHoldsWhenItEnds) {
    Pipe pipe;
    {
        ReportSink sink(pipe.write.get(), holding);
        ASSERT_TRUE(sink.write("first\n"));
        ASSERT_TRUE(sink.write("last\n"));
    }
    EXPECT_EQ(read_now(pipe.read.get()), "first\nlast\n");
}

TEST(ReportSink, ReturnsAFailedWriteFromThenOn) {
    const IgnoredSigpipe ignored;
    Pipe pipe;
    pipe.read.reset();
    ReportSink sink(pipe.write.get(), holding);
    for (int i = 0; i < 2; ++i) {
        const auto written = sink.write("\nrunning 1 test\n");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, EPIPE);
    }
    EXPECT_EQ(sink.flush().error().code, EPIPE);
}

TEST(ErrorSink, WritesAfterWhatTheReportHoldsBack) {
    Pipe pipe;
    ReportSink report(pipe.write.get(), holding);
    ErrorSink errors(pipe.write.get(), report);
    ASSERT_TRUE(report.write("warning: `--logfile` is deprecated"));
    ASSERT_TRUE(report.write("\nrunning 1 test\n"));
    ASSERT_TRUE(errors.write("error: the line\n"));
    EXPECT_EQ(read_now(pipe.read.get()),
              "warning: `--logfile` is deprecated\nrunning 1 test\nerror: the line\n");
}

// ---- The output of an abrupt end

// Holds back one text, written out on the pipe it also takes the line on; the pipe's writes
// wait while `hold_writers` is set.
class PipeOutput {
public:
    explicit PipeOutput(int fd, std::string held) : fd_(fd), held_(std::move(held)) {}

    static void write_held_back(void* output) noexcept {
        auto& self = *static_cast<PipeOutput*>(output);
        self.writing = true;
        while (self.hold_writers) {
            ::poll(nullptr, 0, 1);
        }
        (void)::write(self.fd_, self.held_.data(), self.held_.size());
        self.held_.clear();
    }
    [[nodiscard]] static int error_fd(void* output) noexcept {
        return static_cast<PipeOutput*>(output)->fd_;
    }

    std::atomic<bool> writing{false};
    std::atomic<bool> hold_writers{false};

private:
    int fd_;
    std::string held_;
};

// The output's registration, for as long as it lives.
class Registered {
public:
    explicit Registered(PipeOutput& output) {
        quor_runtime::register_abrupt_end_output(&PipeOutput::write_held_back,
                                                 &PipeOutput::error_fd, &output);
    }
    ~Registered() { quor_runtime::unregister_abrupt_end_output(); }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;
};

TEST(AbruptEndOutput, TakesTheLineAfterWhatItHeldBack) {
    Pipe pipe;
    PipeOutput output(pipe.write.get(), "test crashes ... ");
    {
        const Registered registered(output);
        quor_runtime::write_abrupt_end_line("error: test crashes crashed\n");
    }
    EXPECT_EQ(read_now(pipe.read.get()), "test crashes ... error: test crashes crashed\n");
    // Once its registration has ended, the output is not used again.
    output.writing = false;
    quor_runtime::write_out_held_back();
    EXPECT_FALSE(output.writing);
}

TEST(AbruptEndOutput, IsKeptUntilAWriterIsDoneWithIt) {
    Pipe pipe;
    PipeOutput output(pipe.write.get(), "held\n");
    output.hold_writers = true;
    std::optional<Registered> registered(std::in_place, output);
    std::thread crash([] { quor_runtime::write_abrupt_end_line("line\n"); });
    while (!output.writing) {
        std::this_thread::yield();
    }
    std::atomic<bool> let_go{false};
    std::thread ending([&] {
        registered.reset();
        let_go = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(let_go);
    output.hold_writers = false;
    crash.join();
    ending.join();
    EXPECT_TRUE(let_go);
    EXPECT_EQ(read_now(pipe.read.get()), "held\nline\n");
}

// ---- The duplicates

TEST(StandardDuplicate, StandsAboveTheStandardDescriptorsAndIsClosedOnExec) {
    Pipe pipe;
    const StandardDuplicate duplicate(pipe.write.get());
    ASSERT_TRUE(duplicate.descriptor());
    EXPECT_GT(*duplicate.descriptor(), STDERR_FILENO);
    EXPECT_NE(::fcntl(*duplicate.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    // The same pipe: what goes to the duplicate comes out of the pipe.
    ASSERT_EQ(::write(*duplicate.descriptor(), "x", 1), 1);
    EXPECT_EQ(read_now(pipe.read.get()), "x");
}

TEST(StandardDuplicate, OfAClosedDescriptorIsItsError) {
    // A number no descriptor of the process can have.
    const StandardDuplicate duplicate(1 << 30);
    ASSERT_FALSE(duplicate.descriptor());
    EXPECT_EQ(duplicate.descriptor().error().code, EBADF);
}

}  // namespace
