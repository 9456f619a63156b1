#pragma once
// Tests that share a set-up: each runs on a fresh object of a fixture class.
//
//     struct TileMap {
//         TileMap() { ... }                        // set-up
//         ~TileMap() { ... }                       // tear-down
//         quor_runtime::Result<void> set_up();     // optional: an error fails the test
//         quor_runtime::Result<void> tear_down();  // optional: an error fails the test
//         std::vector<Tile> tiles;
//     };
//
//     namespace quor_trivial_test::tests {
//     QUOR_TEST_F(TileMap, starts_empty) {
//         QUOR_ASSERT(tiles.empty());
//         return {};
//     }
//     }  // namespace quor_trivial_test::tests
//
// The body is a member function of a class derived from the fixture, so the fixture's public and
// protected members are in reach by their names. Each test constructs the fixture anew (default
// constructed, its members value-initialised), then calls `set_up()` if the fixture has one; its
// body runs only when both succeeded. `tear_down()`, if the fixture has one, runs after the body
// however the body ended, then the fixture is destroyed. `set_up()` and `tear_down()` return
// void or quor_runtime::Result<void>: an error value fails the test, shown in its output as
// "Error: set-up of the fixture TileMap failed" (or "tear-down") with the error as its cause. A
// constructor or a step that throws, or whose assertion fails, fails the test as a body does.
// A tear-down that fails after its body failed is shown in the output, and the body's failure is
// the test's. The destructor must not throw: checks of the tear-down go in `tear_down()`.
//
// The test's name and position are those of a QUOR_TEST of its name (registration.hpp): written
// on one line, the fixture and the name spaced as the project's format spaces them.

#include <concepts>
#include <source_location>
#include <string_view>
#include <type_traits>

#include "quor/harness/registration.hpp"
#include "quor/harness/registry.hpp"
#include "quor/runtime/error.hpp"

namespace quor_harness::registration {

enum class FixtureStep { SetUp, TearDown };

// A fixture's step as a result: void is success, a Result<void> as it is.
template <class Step>
quor_runtime::Result<void> step_result(Step&& step) {
    if constexpr (std::is_void_v<std::invoke_result_t<Step>>) {
        step();
        return {};
    } else {
        static_assert(std::convertible_to<std::invoke_result_t<Step>, quor_runtime::Result<void>>,
                      "a fixture's set_up() and tear_down() return void or "
                      "quor_runtime::Result<void>");
        return step();
    }
}

// The test's outcome when a step returned `error`: the error, with the step and the fixture named,
// reported as a test's error value is.
[[nodiscard]] TestOutcome fixture_step_failed(FixtureStep step, std::string_view fixture,
                                              const quor_runtime::Error& error);

// After a failed body, a tear-down's failure is shown in the output, and the test's failure stays
// the body's: its error, or what the thrown exception says (an assertion's report is shown).
void show_tear_down_failure(std::string_view fixture, const quor_runtime::Result<void>& torn_down);
void show_tear_down_exception(std::string_view fixture);

template <class TearDown>
void tear_down_after_failure(std::string_view fixture, const TearDown& tear_down) {
    try {
        show_tear_down_failure(fixture, tear_down());
    } catch (...) {
        show_tear_down_exception(fixture);
    }
}

template <class Test>
TestOutcome run_with_fixture(std::string_view fixture) {
    Test test{};
    if constexpr (requires(Test & t) { t.set_up(); }) {
        if (auto ready = step_result([&] { return test.set_up(); }); !ready) {
            return fixture_step_failed(FixtureStep::SetUp, fixture, ready.error());
        }
    }
    if constexpr (requires(Test & t) { t.tear_down(); }) {
        const auto tear_down = [&] { return step_result([&] { return test.tear_down(); }); };
        TestOutcome outcome;
        try {
            outcome = test.body().outcome();
        } catch (...) {
            tear_down_after_failure(fixture, tear_down);
            throw;
        }
        if (!outcome) {
            tear_down_after_failure(fixture, tear_down);
            return outcome;
        }
        if (auto done = tear_down(); !done) {
            return fixture_step_failed(FixtureStep::TearDown, fixture, done.error());
        }
        return outcome;
    } else {
        return test.body().outcome();
    }
}

}  // namespace quor_harness::registration

// `Test() = default` value-initialises the fixture's members and reaches a protected constructor.
#define QUOR_TEST_F(fixture, name)                                                               \
    struct name##_test final : fixture {                                                         \
        name##_test() = default;                                                                 \
        ::quor_harness::TestBodyResult body();                                                   \
    };                                                                                           \
    QUOR_DEFINITION_SITE_(name)                                                                  \
    inline ::quor_harness::TestOutcome name() {                                                  \
        return ::quor_harness::registration::run_with_fixture<name##_test>(#fixture);            \
    }                                                                                            \
    inline constexpr ::quor_harness::TestEntry name##_entry =                                    \
        ::quor_harness::registration::entry_at(name##_site(),                                    \
                                               sizeof("QUOR_TEST_F(" #fixture ", ") - 1,         \
                                               sizeof(#name) - 1, sizeof(#name) - 1, {}, &name); \
    QUOR_DEFINITION_RECORD_(name)                                                                \
    inline ::quor_harness::TestBodyResult name##_test::body()
