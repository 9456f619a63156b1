#include "quor/harness/shared_value.hpp"

#include <exception>

#include <fmt/format.h>

#include "quor/runtime/failure.hpp"

namespace quor_harness::registration {

void shared_value_failed(std::string_view reason, std::source_location where) {
    quor_runtime::fail(fmt::format("the shared value could not be built: {}", reason), where);
}

std::string shared_value_exception() {
    try {
        throw;
    } catch (const quor_runtime::TestAbort& abort) {
        return abort.message();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception of a type that is not a std::exception";
    }
}

}  // namespace quor_harness::registration
