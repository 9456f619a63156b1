#pragma once
// For unit tests of code that aborts the running test: runs an action with the runtime's output
// captured and hands back the abort's message and the failure report it wrote.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "quor/runtime/capture.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/failure.hpp"

namespace quor_runtime_testing {

struct Aborted {
    std::string message;
    // Everything the runtime printed while the action ran, the failure report included.
    std::string report;
};

namespace detail {

template <class T>
std::string describe_return(const std::expected<T, quor_runtime::Error>& result) {
    return result ? "; it returned success"
                  : "; it returned the error: " + result.error().message();
}

}  // namespace detail

// The abort of `action`, or nothing (and a test failure at the caller's line) when the action
// returned. An action may return a quor_runtime::Result, whose value the failure then names.
template <class Action>
std::optional<Aborted> run_expecting_abort(
    Action&& action, std::source_location where = std::source_location::current()) {
    const auto sink = std::make_shared<quor_runtime::CaptureBuffer>();
    std::string returned;
    try {
        const quor_runtime::ScopedCapture capture(sink);
        if constexpr (std::is_void_v<std::invoke_result_t<Action&>>) {
            std::invoke(action);
        } else {
            returned = detail::describe_return(std::invoke(action));
        }
    } catch (const quor_runtime::TestAbort& abort) {
        return Aborted{abort.message(), sink->contents()};
    }
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "the action did not abort" << returned;
    return std::nullopt;
}

// The message alone, for tests that compare nothing else.
template <class Action>
std::optional<std::string> abort_message_of(
    Action&& action, std::source_location where = std::source_location::current()) {
    auto aborted = run_expecting_abort(std::forward<Action>(action), where);
    if (!aborted) {
        return std::nullopt;
    }
    return std::move(aborted->message);
}

}  // namespace quor_runtime_testing
