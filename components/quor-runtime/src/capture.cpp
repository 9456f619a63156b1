#include "quor/runtime/capture.hpp"

#include <utility>

namespace quor_runtime {
namespace {

// The one piece of per-thread mutable state of the runtime: where this thread's output goes.
// A plain pointer, so that a new thread pays nothing for it; the guard that installed the sink
// keeps it alive.
thread_local CaptureBuffer* installed_sink = nullptr;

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
    return installed_sink != nullptr ? installed_sink->shared_from_this() : nullptr;
}

ScopedCapture::ScopedCapture(std::shared_ptr<CaptureBuffer> sink)
    : sink_(std::move(sink)), previous_(std::exchange(installed_sink, sink_.get())) {}

ScopedCapture::~ScopedCapture() {
    installed_sink = previous_;
}

}  // namespace quor_runtime
