#include "quor/harness/fixture.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quor/harness/result_adaptor.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/print.hpp"

namespace quor_harness::registration {
namespace {

std::string_view step_name(FixtureStep step) {
    switch (step) {
        case FixtureStep::SetUp: return "set-up";
        case FixtureStep::TearDown: return "tear-down";
    }
    return "step";
}

// The step's error as the cause of the step's failure, backtrace and all.
quor_runtime::Error step_error(FixtureStep step, std::string_view fixture,
                               const quor_runtime::Error& cause) {
    std::vector<std::string> causes{cause.message()};
    causes.insert(causes.end(), cause.causes().begin(), cause.causes().end());
    return quor_runtime::Error(fmt::format("{} of the fixture {} failed", step_name(step), fixture),
                               std::move(causes), cause.backtrace());
}

}  // namespace

TestOutcome fixture_step_failed(FixtureStep step, std::string_view fixture,
                                const quor_runtime::Error& error) {
    return adapt_result(std::unexpected(step_error(step, fixture, error)));
}

void show_tear_down_failure(std::string_view fixture, const quor_runtime::Result<void>& torn_down) {
    if (!torn_down) {
        quor_runtime::print_stderr("Error: "
                                   + quor_runtime::report_form(step_error(
                                       FixtureStep::TearDown, fixture, torn_down.error()))
                                   + "\n");
    }
}

void show_tear_down_exception(std::string_view fixture) {
    const auto shown = [&](std::string message) {
        show_tear_down_failure(fixture,
                               std::unexpected(quor_runtime::Error(std::move(message), {}, {})));
    };
    try {
        throw;
    } catch (const quor_runtime::TestAbort&) {
        // The failure hook has shown its report.
    } catch (const std::exception& error) {
        shown(error.what());
    } catch (...) {
        shown("an exception of a type that is not a std::exception");
    }
}

}  // namespace quor_harness::registration
