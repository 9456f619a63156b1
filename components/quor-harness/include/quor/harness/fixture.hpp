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
// protected members are in reach by their names. Each test constructs the fixture anew, by its
// default constructor, then calls `set_up()` if the fixture has one; its body runs only when both
// succeeded. `tear_down()`, if the fixture has one, runs after the body
// however the body ended, then the fixture is destroyed. `set_up()` and `tear_down()` are public
// or protected, take no arguments and return void or quor_runtime::Result<void>: a fixture with a
// member of either name that its tests cannot call so does not compile, rather than have a step
// that never runs. An error value fails the test, shown in its output as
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

// A test on a fixture, its type behind `fixture` (the test's object as a TestOnFixture), so that
// the steps' order and failures are compiled once: `set_up` and `tear_down` are null when the
// fixture has no such step.
struct FixtureTest {
    void* fixture;
    std::string_view fixture_name;
    TestBodyResult (*body)(void* fixture);
    quor_runtime::Result<void> (*set_up)(void* fixture);
    quor_runtime::Result<void> (*tear_down)(void* fixture);
};

// Set-up, body and tear-down, in order, on a constructed fixture.
[[nodiscard]] TestOutcome run_fixture_test(const FixtureTest& test);

// A fixture's step as a result: void is success, a Result<void> as it is.
template <class Call>
quor_runtime::Result<void> step_result(Call call) {
    if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
        call();
        return {};
    } else {
        static_assert(std::convertible_to<std::invoke_result_t<Call>, quor_runtime::Result<void>>,
                      "a fixture's set_up() and tear_down() return void or "
                      "quor_runtime::Result<void>");
        return call();
    }
}

template <class Fixture>
struct FixtureSteps;

// The class that a test on a fixture derives from, through which the fixture's steps are called:
// derived from the fixture, it reaches its public and protected members, and it adds no name to
// the body's scope.
template <class Fixture>
struct TestOnFixture : Fixture {
    friend struct FixtureSteps<Fixture>;
};

// Whether a class has a member of the name, whatever its kind or access: the name is then
// ambiguous in a class derived from both.
struct NamesSetUp {
    void set_up();
};
struct NamesTearDown {
    void tear_down();
};
template <class Fixture, class Name>
struct WithName : Fixture, Name {};
template <class Fixture>
concept HasSetUpMember = !requires {
    &WithName<Fixture, NamesSetUp>::set_up;
};
template <class Fixture>
concept HasTearDownMember = !requires {
    &WithName<Fixture, NamesTearDown>::tear_down;
};
// GoogleTest's names of the steps, which a fixture ported from it may keep: the harness would
// never call them.
struct NamesGoogleTestSetUp {
    void SetUp();
};
struct NamesGoogleTestTearDown {
    void TearDown();
};
template <class Fixture>
concept HasGoogleTestSetUp = !requires {
    &WithName<Fixture, NamesGoogleTestSetUp>::SetUp;
};
template <class Fixture>
concept HasGoogleTestTearDown = !requires {
    &WithName<Fixture, NamesGoogleTestTearDown>::TearDown;
};

// The steps of a fixture, compiled once for all of its tests; null for a step it has not.
template <class Fixture>
struct FixtureSteps {
    using Step = quor_runtime::Result<void> (*)(void* test);
    using Test = TestOnFixture<Fixture>;

    static constexpr bool calls_set_up = requires(Test & test) { test.set_up(); };
    static constexpr bool calls_tear_down = requires(Test & test) { test.tear_down(); };
    static_assert(calls_set_up || !HasSetUpMember<Fixture>,
                  "the tests of this fixture cannot call its set_up: a fixture's set_up is public "
                  "or protected (its tests derive from the fixture) and takes no arguments");
    static_assert(calls_tear_down || !HasTearDownMember<Fixture>,
                  "the tests of this fixture cannot call its tear_down: a fixture's tear_down is "
                  "public or protected (its tests derive from the fixture) and takes no arguments");
    static_assert(HasSetUpMember<Fixture> || !HasGoogleTestSetUp<Fixture>,
                  "this fixture has a SetUp, which its tests never call: a fixture's steps are "
                  "named set_up and tear_down");
    static_assert(HasTearDownMember<Fixture> || !HasGoogleTestTearDown<Fixture>,
                  "this fixture has a TearDown, which its tests never call: a fixture's steps are "
                  "named set_up and tear_down");

    static constexpr Step set_up = [] {
        if constexpr (calls_set_up) {
            return +[](void* test) {
                return step_result([test] { return static_cast<Test*>(test)->set_up(); });
            };
        } else {
            return Step{};
        }
    }();
    static constexpr Step tear_down = [] {
        if constexpr (calls_tear_down) {
            return +[](void* test) {
                return step_result([test] { return static_cast<Test*>(test)->tear_down(); });
            };
        } else {
            return Step{};
        }
    }();
};

// The entry function of a test on a fixture: its body alone when the fixture has no steps.
template <class Test>
TestOutcome run_with_fixture() {
    using Steps = FixtureSteps<typename Test::Fixture>;
    using OnFixture = typename Steps::Test;
    Test test{};
    if constexpr (Steps::set_up == nullptr && Steps::tear_down == nullptr) {
        return test.body().outcome();
    } else {
        return run_fixture_test(
            {.fixture = static_cast<OnFixture*>(&test),
             .fixture_name = Test::fixture_name,
             .body =
                 [](void* fixture) {
                     return static_cast<Test*>(static_cast<OnFixture*>(fixture))->body();
                 },
             .set_up = Steps::set_up,
             .tear_down = Steps::tear_down});
    }
}

}  // namespace quor_harness::registration

// The test's own constructor reaches a protected constructor of the fixture.
#define QUOR_TEST_F(fixture, name)                                                                \
    struct name##_test final : ::quor_harness::registration::TestOnFixture<fixture> {             \
        using Fixture = fixture;                                                                  \
        static constexpr ::std::string_view fixture_name = #fixture;                              \
        name##_test() = default;                                                                  \
        ::quor_harness::TestBodyResult body();                                                    \
    };                                                                                            \
    QUOR_DEFINITION_SITE_(name)                                                                   \
    inline constexpr ::quor_harness::TestEntry name##_entry =                                     \
        ::quor_harness::registration::entry_at(                                                   \
            name##_site(), sizeof("QUOR_TEST_F(" #fixture ", ") - 1, sizeof(#name) - 1,           \
            sizeof(#name) - 1, {}, &::quor_harness::registration::run_with_fixture<name##_test>); \
    QUOR_DEFINITION_POINTER_(name)                                                                \
    inline ::quor_harness::TestBodyResult name##_test::body()
