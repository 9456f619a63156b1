#pragma once
// Property tests: a test whose body takes inputs drawn by generators (generators.hpp), run for
// many cases; a failing case is shrunk to a minimal one and reported with a line that replays it.
//
//     namespace my_project::ranges {
//     QUOR_PROPERTY(sum_counts_every_value, gen::integers(-1000, 1000), gen::integers(-1000, 1000))
//     (int low, int high) {
//         QUOR_ASSERT_EQ(sum_of_range(low, high), reference_sum(low, high));
//         return {};
//     }
//     }  // namespace my_project::ranges
//
// The property is a test as QUOR_TEST defines one (registration.hpp): named, placed, listed,
// selected and reported alike. The body takes one parameter per generator, by value, of the
// generator's value type, and returns what a test's body returns (`return {};`, an error value
// or a TestOutcome); a failed check, an error value or an escaped exception fails the case.
// QUOR_PROPERTY_WITH(name, options, generators...) takes a PropertyOptions constant.
//
// The run's settings come from the harness (QUOR_PROPERTY_CASES, QUOR_PROPERTY_SEED,
// QUOR_PROPERTY_CASE); a property called outside the harness runs with its own options and the
// seed derived from its name.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "quor/harness/durations.hpp"
#include "quor/harness/generators.hpp"
#include "quor/harness/registration.hpp"
#include "quor/runtime/debug.hpp"
#include "quor/runtime/error.hpp"

namespace quor_harness {

struct PropertyOptions {
    // Passing cases to run, unless the run sets QUOR_PROPERTY_CASES.
    std::size_t cases = 100;
    // Shrinking stops after this many smaller failing inputs, or after this long, and says so.
    std::size_t shrink_steps = 10'000;
    std::chrono::milliseconds shrink_time{std::chrono::seconds(10)};
    TestFlags flags = {};
    // Each case, and each shrink attempt, in a process of its own, as every property's are when
    // the run isolates its tests (QUOR_TEST_ISOLATE=1): a case that crashes, exits or hangs
    // fails as any other does, and is shrunk and reported.
    bool isolate_cases = false;
    // A case in a process of its own is killed after this long, and fails. The test's own time
    // limit still bounds the whole property.
    std::chrono::milliseconds case_time_limit{std::chrono::seconds(10)};
};

// What a property's body returns: nothing (`return {};`), a Result<void> or a TestOutcome.
class PropertyBodyResult {
public:
    PropertyBodyResult();

    template <class R>
    requires std::convertible_to<R, quor_runtime::Result<void>> &&(
        !std::convertible_to<R, TestOutcome>)PropertyBodyResult(R&& result)
        : result_(std::in_place_index<1>, std::forward<R>(result)) {}

    template <class R>
    requires std::convertible_to<R, TestOutcome> &&(
        !std::convertible_to<R, quor_runtime::Result<void>>)PropertyBodyResult(R&& outcome)
        : result_(std::in_place_index<0>, std::forward<R>(outcome)) {}

    [[nodiscard]] const std::variant<TestOutcome, quor_runtime::Result<void>>& value() const {
        return result_;
    }

private:
    std::variant<TestOutcome, quor_runtime::Result<void>> result_;
};

// Defaulted here rather than in the class, so that `return {};` builds the passed outcome alone
// instead of first filling the whole object with zeros, on every case of a property.
inline PropertyBodyResult::PropertyBodyResult() = default;

// A property's cases, as the engine runs them: inputs drawn from a source, the body run on
// them, the inputs rendered for the report.
class PropertyCases {
public:
    // Draws the inputs of a case, and keeps them. Throws gen::Discarded when a filter gives up.
    virtual void draw(gen::Source& source) = 0;
    // Runs the body on the inputs drawn last.
    virtual PropertyBodyResult run() = 0;
    // The inputs drawn last, each as the harness renders values.
    [[nodiscard]] virtual std::vector<std::string> rendered() const = 0;

protected:
    ~PropertyCases() = default;
};

// Runs the property named `name` (its full name) and returns its outcome as a test's entry
// function does; a failure is reported in the test's output.
[[nodiscard]] TestOutcome run_property(std::string_view name, const PropertyOptions& options,
                                       PropertyCases& cases);

namespace property {

template <class T>
std::string rendering(const T& value) {
    if constexpr (requires { quor_runtime::debug_string(value); }) {
        return quor_runtime::debug_string(value);
    } else {
        return "(a value without a rendering: give its type a debug_rendering function)";
    }
}

template <gen::Generator... G>
class CasesOf final : public PropertyCases {
public:
    using Body = PropertyBodyResult (*)(gen::value_of<G>...);

    CasesOf(Body body, const G&... generators) : body_(body), generators_(generators...) {}

    void draw(gen::Source& source) override {
        inputs_.reset();
        // Braced, so that the inputs are drawn in order whatever the compiler.
        std::apply(
            [&](const G&... each) {
                inputs_.emplace(std::tuple<gen::value_of<G>...>{each.draw(source)...});
            },
            generators_);
    }

    PropertyBodyResult run() override { return std::apply(body_, std::move(*inputs_)); }

    [[nodiscard]] std::vector<std::string> rendered() const override {
        return std::apply(
            [](const auto&... input) { return std::vector<std::string>{rendering(input)...}; },
            *inputs_);
    }

private:
    Body body_;
    std::tuple<G...> generators_;
    std::optional<std::tuple<gen::value_of<G>...>> inputs_;
};

// The type of a property's body, from its generators (declared only, for decltype).
template <class... T>
struct Signature {
    using type = PropertyBodyResult(T...);
};
template <gen::Generator... G>
Signature<gen::value_of<G>...> signature_of(const G&...);

template <gen::Generator... G>
TestOutcome check(std::string_view name, const PropertyOptions& options,
                  PropertyBodyResult (*body)(gen::value_of<G>...), const G&... generators) {
    CasesOf<G...> cases(body, generators...);
    return run_property(name, options, cases);
}

}  // namespace property
}  // namespace quor_harness

// As QUOR_TEST, the name right after the opening parenthesis; the body's parameter list follows
// the closing one: QUOR_PROPERTY(name, generators...)(T1 a, T2 b) { ... }.
#define QUOR_PROPERTY(name, ...)                                               \
    QUOR_PROPERTY_DEFINITION_(name, "QUOR_PROPERTY(", #name ", " #__VA_ARGS__, \
                              ::quor_harness::PropertyOptions{}, __VA_ARGS__)
#define QUOR_PROPERTY_WITH(name, options, ...)                                                    \
    QUOR_PROPERTY_DEFINITION_(name, "QUOR_PROPERTY_WITH(", #name ", " #options ", " #__VA_ARGS__, \
                              options, __VA_ARGS__)

// The body is declared first, from the generators' value types, so that the test's entry can
// call it; the macro ends with the head of its definition.
#define QUOR_PROPERTY_DEFINITION_(name, opening, text, options, ...)                              \
    using name##_signature = decltype(::quor_harness::property::signature_of(__VA_ARGS__))::type; \
    inline name##_signature name##_property;                                                      \
    QUOR_TEST_REGISTRATION_(name, opening, text, (options).flags) {                               \
        return ::quor_harness::property::check(                                                   \
            ::quor_harness::registration::full_name_of(name##_site().function_name()), options,   \
            &name##_property, __VA_ARGS__);                                                       \
    }                                                                                             \
    inline ::quor_harness::PropertyBodyResult name##_property
