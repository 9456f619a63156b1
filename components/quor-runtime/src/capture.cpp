#include "quor-runtime/src/capture.hpp"

#include <utility>

namespace quor_runtime {
namespace {

// The one piece of per-thread mutable state of the runtime: where this thread's output goes.
thread_local std::shared_ptr<CaptureBuffer> installed_sink;

}  // namespace

void CaptureBuffer::append(std::string_view text) {
    const std::lock_guard lock(mutex_);
    text_.append(text);
}

std::string CaptureBuffer::contents() const {
    const std::lock_guard lock(mutex_);
    return text_;
}

std::shared_ptr<CaptureBuffer> current_capture() {
    return installed_sink;
}

ScopedCapture::ScopedCapture(std::shared_ptr<CaptureBuffer> sink)
    : previous_(std::exchange(installed_sink, std::move(sink))) {}

ScopedCapture::~ScopedCapture() {
    installed_sink = std::move(previous_);
}

}  // namespace quor_runtime
