/*
 * Condenses the exception that stopped the building of a shared value into a plain record, and
 * turns such a record back into a skip or a failure at a given source position.
 */
#include "quor/harness/shared_value.hpp"

#include <exception>

#include <fmt/format.h>

#include "quor/runtime/failure.hpp"
#include "quor/runtime/test_context.hpp"

namespace quor_harness::registration {

void shared_value_failed(const SharedValueFailure& failure, std::source_location where) {
    if (failure.skipped) {
        quor_runtime::skip_test(failure.reason, where);
    }
    quor_runtime::fail(fmt::format("the shared value could not be built: {}", failure.reason),
                       where);
}

SharedValueFailure shared_value_exception() {
    try {
        // Rethrows the exception being handled, so the function must be called from within a catch
        // block: with none active, this ends the program.
        throw;
    } catch (const quor_runtime::TestAbort& abort) {
        return {abort.message()};
    } catch (const quor_runtime::TestSkip& skip) {
        return {skip.reason(), true};
    } catch (const std::exception& error) {
        return {error.what()};
    } catch (...) {
        return {"an exception of a type that is not a std::exception"};
    }
}

}  // namespace quor_harness::registration
