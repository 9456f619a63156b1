/*
 * Builds the texts of failed checks and hands the finished message on. The builders take operands
 * already turned into text; the comparison, tolerance and exception forms share one headline
 * helper and put their details on lines below it, while a plain condition stays on a single line.
 * The last function then passes the message to fail or to record_failure, as the caller's
 * OnFailure value says.
 */
#include "quor/runtime/assert.hpp"

#include <cxxabi.h>

#include <exception>
#include <typeinfo>

#include <boost/core/demangle.hpp>

namespace quor_runtime {
namespace {

std::string_view operator_text(Comparison comparison) {
    switch (comparison) {
        case Comparison::Equal: return "==";
        case Comparison::NotEqual: return "!=";
        case Comparison::Less: return "<";
        case Comparison::LessOrEqual: return "<=";
        case Comparison::Greater: return ">";
        case Comparison::GreaterOrEqual: return ">=";
    }
    // Reached only when the value matches none of the cases above.
    return "==";
}

// "assertion {what} failed", and ": {message}" when the check has a message of its own.
std::string first_line(std::string_view what, std::string_view message) {
    std::string line = fmt::format("assertion {} failed", what);
    if (!message.empty()) {
        line.append(": ").append(message);
    }
    return line;
}

}  // namespace

std::string condition_failure_message(std::string_view condition, std::string_view message) {
    if (message.empty()) {
        return std::string("assertion failed: ").append(condition);
    }
    return fmt::format("assertion failed: {}: {}", condition, message);
}

std::string comparison_failure_message(Comparison comparison, std::string_view left,
                                       std::string_view right, std::string_view message) {
    // Equal with the texts 2 and 3 and the message "sizes" gives "assertion `left == right`
    // failed: sizes", then "  left: 2" and " right: 3"; the padding lines up the colons.
    return fmt::format(
        "{}\n  left: {}\n right: {}",
        first_line(fmt::format("`left {} right`", operator_text(comparison)), message), left,
        right);
}

std::string near_failure_message(std::string_view left, std::string_view right,
                                 std::string_view difference, std::string_view tolerance,
                                 std::string_view message) {
    return fmt::format("{}\n       left: {}\n      right: {}\n difference: {}\n  tolerance: {}",
                       first_line("`|left - right| <= tolerance`", message), left, right,
                       difference, tolerance);
}

std::string throws_failure_message(std::string_view expression, std::string_view type,
                                   std::string_view thrown, std::string_view message) {
    return fmt::format("{}\n thrown: {}",
                       first_line(fmt::format("`{} throws {}`", expression, type), message),
                       thrown);
}

std::string no_throw_failure_message(std::string_view expression, std::string_view thrown,
                                     std::string_view message) {
    return fmt::format("{}\n thrown: {}",
                       first_line(fmt::format("`{} does not throw`", expression), message), thrown);
}

// Rethrows the exception being handled to learn its type, so it must be called while a handler is
// active: without one, the bare throw ends the process through std::terminate.
std::string current_exception_description() {
    try {
        throw;
    } catch (const std::exception& error) {
        return fmt::format("{}: {}", boost::core::demangle(typeid(error).name()), error.what());
    } catch (...) {
        // Nothing but the type is known of an exception outside std::exception; the pointer is
        // null for one that did not come from C++ code.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type != nullptr ? boost::core::demangle(type->name()) : "an unknown exception";
    }
}

void check_failed(OnFailure on_failure, std::string_view message, std::source_location where) {
    switch (on_failure) {
        // No break stands here: the case relies on fail not returning, or control would run on and
        // record the failure too.
        case OnFailure::Abort: fail(message, where);
        case OnFailure::Record: record_failure(message, where); return;
    }
}

}  // namespace quor_runtime
