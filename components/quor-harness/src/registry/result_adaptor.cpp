#include "quor/harness/result_adaptor.hpp"

#include <utility>

#include "quor/runtime/print.hpp"
#include "run/returned_error.hpp"

namespace quor_harness {
namespace {

// Plain data, read for every test: a thread that never reaches the string below registers no
// destructor for it (and allocates nothing).
thread_local bool error_left = false;
thread_local std::optional<std::string> returned_error;

}  // namespace

void leave_returned_error(std::string report_form) {
    returned_error = std::move(report_form);
    error_left = true;
}

std::optional<std::string> take_returned_error() {
    if (!std::exchange(error_left, false)) {
        return std::nullopt;
    }
    return std::exchange(returned_error, std::nullopt);
}

TestOutcome adapt_result(const quor_runtime::Result<void>& result) {
    if (result) {
        return {};
    }
    constexpr int status = 1;
    std::string report_form = quor_runtime::report_form(result.error());
    quor_runtime::print_stderr("Error: " + report_form + "\n");
    leave_returned_error(std::move(report_form));
    return std::unexpected("the test returned a termination value with a non-zero status code ("
                           + std::to_string(status) + ") which indicates a failure");
}

}  // namespace quor_harness
