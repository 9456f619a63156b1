/*
 * Gives a test body's outcome: one held directly is copied, while a returned result goes through
 * `adapt_result`, which prints any error on every call.
 */
#include "quor/harness/registration.hpp"

namespace quor_harness {

TestBodyResult::~TestBodyResult() = default;

TestOutcome TestBodyResult::outcome() const {
    if (const auto* result = std::get_if<1>(&result_)) {
        return adapt_result(*result);
    }
    return std::get<0>(result_);
}

}  // namespace quor_harness
