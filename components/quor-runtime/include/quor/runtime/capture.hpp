#pragma once
// Per-thread output capture: while a sink is installed on a thread, the runtime's printing on
// that thread (both streams) goes into the sink instead of the real streams.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quor_runtime {

// Shared by the thread that installed it and the threads they start, which may outlive it.
class CaptureBuffer : public std::enable_shared_from_this<CaptureBuffer> {
public:
    void append(std::string_view text);
    [[nodiscard]] std::string contents() const;

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The calling thread's sink, or null when its output is not captured.
[[nodiscard]] std::shared_ptr<CaptureBuffer> current_capture();

// Installs a sink on the calling thread for the lifetime of the guard; restores the previous one.
class ScopedCapture {
public:
    explicit ScopedCapture(std::shared_ptr<CaptureBuffer> sink);
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;

private:
    std::shared_ptr<CaptureBuffer> sink_;  // kept alive while installed
    CaptureBuffer* previous_;
};

}  // namespace quor_runtime
