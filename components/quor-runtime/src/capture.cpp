/*
 * Keeps captured output in a buffer guarded by a mutex, and switches the calling thread's sink for
 * the length of a scope.
 */
#include "quor/runtime/capture.hpp"

#include <utility>

#include "thread_state.hpp"

namespace quor_runtime {

void CaptureBuffer::append(std::string_view text) {
    const std::lock_guard lock(mutex_);
    text_.append(text);
}

std::string CaptureBuffer::contents() const {
    const std::lock_guard lock(mutex_);
    return text_;
}

std::shared_ptr<CaptureBuffer> current_capture() {
    return current_thread.capture != nullptr ? current_thread.capture->shared_from_this() : nullptr;
}

ScopedCapture::ScopedCapture(std::shared_ptr<CaptureBuffer> sink)
    : sink_(std::move(sink)), previous_(std::exchange(current_thread.capture, sink_.get())) {}

ScopedCapture::~ScopedCapture() {
    current_thread.capture = previous_;
}

}  // namespace quor_runtime
