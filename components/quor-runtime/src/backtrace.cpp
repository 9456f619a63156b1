#include "backtrace.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include <boost/stacktrace.hpp>

namespace quor_runtime {
namespace {

// Set and not "0" is on, "0" is off, unset is no decision.
std::optional<bool> switch_value(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value) != "0";
}

}  // namespace

bool failure_backtraces_enabled() {
    static const bool enabled = switch_value(backtrace_variable).value_or(false);
    return enabled;
}

bool error_backtraces_enabled() {
    static const bool enabled = [] {
        if (const auto library = switch_value(library_backtrace_variable)) {
            return *library;
        }
        return switch_value(backtrace_variable).value_or(false);
    }();
    return enabled;
}

std::string capture_backtrace() {
    // Leave out this function's own frame.
    const boost::stacktrace::stacktrace frames(1, static_cast<std::size_t>(-1));
    return "stack backtrace:\n" + boost::stacktrace::to_string(frames);
}

}  // namespace quor_runtime
