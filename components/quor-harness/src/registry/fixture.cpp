#include "quor/harness/fixture.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quor/harness/result_adaptor.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/print.hpp"

namespace quor_harness::registration {
namespace {

enum class FixtureStep { SetUp, TearDown };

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

TestOutcome step_failed(FixtureStep step, const FixtureTest& test,
                        const quor_runtime::Error& error) {
    return adapt_result(std::unexpected(step_error(step, test.fixture_name, error)));
}

void show_tear_down_failure(const FixtureTest& test, const quor_runtime::Error& error) {
    quor_runtime::print_stderr(
        "Error: "
        + quor_runtime::report_form(step_error(FixtureStep::TearDown, test.fixture_name, error))
        + "\n");
}

// What the exception being handled, thrown by a tear-down after a failed body, adds to the output:
// nothing for a failed assertion, whose report the failure hook has shown.
std::optional<std::string> tear_down_exception() {
    try {
        throw;
    } catch (const quor_runtime::TestAbort&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception of a type that is not a std::exception";
    }
}

// After a failed body: the tear-down's failure is shown in the output, and the test's failure
// stays the body's.
void tear_down_after_failure(const FixtureTest& test) {
    try {
        if (auto done = test.tear_down(test.fixture); !done) {
            show_tear_down_failure(test, done.error());
        }
    } catch (...) {
        if (auto message = tear_down_exception()) {
            show_tear_down_failure(test, quor_runtime::Error(std::move(*message), {}, {}));
        }
    }
}

}  // namespace

TestOutcome run_fixture_test(const FixtureTest& test) {
    if (test.set_up != nullptr) {
        if (auto ready = test.set_up(test.fixture); !ready) {
            return step_failed(FixtureStep::SetUp, test, ready.error());
        }
    }
    if (test.tear_down == nullptr) {
        return test.body(test.fixture).outcome();
    }
    TestOutcome outcome;
    try {
        outcome = test.body(test.fixture).outcome();
    } catch (...) {
        tear_down_after_failure(test);
        throw;
    }
    if (!outcome) {
        tear_down_after_failure(test);
        return outcome;
    }
    if (auto done = test.tear_down(test.fixture); !done) {
        return step_failed(FixtureStep::TearDown, test, done.error());
    }
    return outcome;
}

}  // namespace quor_harness::registration
