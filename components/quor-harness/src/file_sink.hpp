#pragma once
// A report written to a file that the harness opens itself (the XML output file).

#include <expected>
#include <string>

#include "quor/harness/output_sink.hpp"

namespace quor_harness {

class FileSink final : public OutputSink {
public:
    // Creates or truncates the file. Its descriptor is closed on exec, so that no process the
    // tests start inherits it, and is never 0, 1 or 2: were a standard stream closed, the file
    // must not take its place and receive what is written there.
    [[nodiscard]] static std::expected<FileSink, IoError> create(const std::string& path);

    FileSink(FileSink&& other) noexcept;
    FileSink& operator=(FileSink&&) = delete;
    ~FileSink() override;

    [[nodiscard]] WriteResult write(std::string_view text) override;
    [[nodiscard]] bool is_terminal() const override { return false; }

private:
    explicit FileSink(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace quor_harness
