#pragma once
// Where the harness writes its report and its error messages: a file descriptor of the process,
// or a string (for running the harness inside another program, as its tests do). A sink may hold
// written text back; it is all out once `flush` returns.

#include <string>
#include <string_view>

#include "quor/harness/io_error.hpp"

namespace quor_harness {

class OutputSink {
public:
    virtual ~OutputSink() = default;
    [[nodiscard]] virtual WriteResult write(std::string_view text) = 0;
    [[nodiscard]] virtual bool is_terminal() const = 0;
    // Writes out whatever is held back; the error of any write that failed.
    [[nodiscard]] virtual WriteResult flush() { return {}; }
    // From now on the tests write to the same stream, between the harness's writes (their
    // output is not captured): every write is out before it returns.
    virtual void write_through() {}
};

// Writes straight to a file descriptor that it does not own, with no buffering of its own, so
// that the report interleaves correctly with what tests print when output is not captured.
class FdSink final : public OutputSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    [[nodiscard]] WriteResult write(std::string_view text) override;
    [[nodiscard]] bool is_terminal() const override;

private:
    int fd_;
};

class StringSink final : public OutputSink {
public:
    explicit StringSink(bool terminal = false) : terminal_(terminal) {}
    [[nodiscard]] WriteResult write(std::string_view text) override;
    [[nodiscard]] bool is_terminal() const override { return terminal_; }
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    std::string text_;
    bool terminal_;
};

// Writes all of `text` to `fd`, retrying short and interrupted writes.
[[nodiscard]] WriteResult write_all(int fd, std::string_view text);

}  // namespace quor_harness
