#include "registry/returned_error.hpp"

#include <utility>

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

}  // namespace quor_harness
