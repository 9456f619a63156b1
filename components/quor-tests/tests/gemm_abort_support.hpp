#pragma once
// Runs an action that should abort the running test, keeping the failure report off stderr.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "quor-runtime/src/capture.hpp"
#include "quor-runtime/src/failure.hpp"

namespace quor_trivial_test::diagnostic {

// The abort's message, or nothing (and a test failure) when the action returned normally.
template <class Action>
std::optional<std::string> abort_message_of(Action&& action) {
    const auto sink = std::make_shared<quor_runtime::CaptureBuffer>();
    const quor_runtime::ScopedCapture capture(sink);
    try {
        action();
    } catch (const quor_runtime::TestAbort& abort) {
        return abort.message();
    }
    ADD_FAILURE() << "the action did not abort";
    return std::nullopt;
}

}  // namespace quor_trivial_test::diagnostic
