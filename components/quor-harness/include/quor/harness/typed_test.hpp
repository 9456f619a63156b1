#pragma once
// One body run for each type of a list, each a test of its own.
//
//     namespace quor_trivial_test::tests {
//     QUOR_TYPED_TEST(round_trips_through_bytes, float, double, std::int32_t) {
//         const TestType value{7};
//         QUOR_ASSERT_EQ(from_bytes<TestType>(to_bytes(value)), value);
//         return {};
//     }
//     }  // namespace quor_trivial_test::tests
//
// The types are written out, or given as a list that several typed tests share, `using
// element_types = quor_harness::Types<float, double>;` and `QUOR_TYPED_TEST(name,
// element_types)`. The body sees its type as `TestType`. Each type is the test `name::TYPE`,
// `tests::round_trips_through_bytes::float`, `...::double`, `...::int` (std::int32_t is int),
// in the list's order of types and at the position of the registration, listed, selected, run,
// reported, sharded and run in a process of its own as any test is.
//
// TYPE is quor_harness::type_name<T>: for the fundamental types their C++ name with '_' for
// spaces (`int`, `unsigned_long`, `long_double`), for a class or enumeration its name without
// its namespaces (`Tile` for `quor::tiles::Tile`). A name is ASCII letters, digits, '_', '-' and
// '.' (no '<', '>', ',', spaces or '::', which filters, shells, CTest and junit readers would
// trip on), so a type that has none of its own (a template's instance, a pointer...) and two
// types of one list that would share a name do not compile until they are named:
//
//     template <>
//     inline constexpr std::string_view quor_harness::type_name<std::vector<float>> =
//         "float_vector";
//
// The macro's name and position rules are QUOR_TEST's (registration.hpp): on one line, the name
// right after the opening parenthesis, the types after ", ".

#include <array>
#include <cstddef>
#include <source_location>
#include <string_view>

#include "quor/harness/registration.hpp"
#include "quor/harness/registry.hpp"

namespace quor_harness {

template <class... Ts>
struct Types {};

namespace registration {

template <class T>
consteval std::source_location type_site() {
    return std::source_location::current();
}

// The type's spelling in type_site's signature, "... type_site() [with T = ns::Tile]" or
// "... type_site() [T = ns::Tile]", without its namespaces and classes: nothing when that is not
// one identifier.
consteval std::string_view unqualified_type_name(std::string_view signature) {
    constexpr std::string_view marker = "T = ";
    const std::size_t begin = signature.rfind(marker) + marker.size();
    std::string_view spelt = signature.substr(begin, signature.find_first_of(";]", begin) - begin);
    if (const std::size_t scope = spelt.rfind("::"); scope != std::string_view::npos) {
        spelt.remove_prefix(scope + 2);
    }
    const auto identifier_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_';
    };
    return std::ranges::all_of(spelt, identifier_byte) ? spelt : std::string_view();
}

template <class T>
consteval std::string_view default_type_name() {
    constexpr std::string_view name = unqualified_type_name(type_site<T>().function_name());
    static_assert(!name.empty(),
                  "this type has no name for a typed test: give it one with a specialisation of "
                  "quor_harness::type_name");
    return name;
}

}  // namespace registration

template <class T>
inline constexpr std::string_view type_name = registration::default_type_name<T>();

// The fundamental types, whose spelling differs between compilers (`long` or `long int`).
template <>
inline constexpr std::string_view type_name<bool> = "bool";
template <>
inline constexpr std::string_view type_name<char> = "char";
template <>
inline constexpr std::string_view type_name<signed char> = "signed_char";
template <>
inline constexpr std::string_view type_name<unsigned char> = "unsigned_char";
template <>
inline constexpr std::string_view type_name<wchar_t> = "wchar_t";
template <>
inline constexpr std::string_view type_name<char8_t> = "char8_t";
template <>
inline constexpr std::string_view type_name<char16_t> = "char16_t";
template <>
inline constexpr std::string_view type_name<char32_t> = "char32_t";
template <>
inline constexpr std::string_view type_name<short> = "short";
template <>
inline constexpr std::string_view type_name<unsigned short> = "unsigned_short";
template <>
inline constexpr std::string_view type_name<int> = "int";
template <>
inline constexpr std::string_view type_name<unsigned> = "unsigned_int";
template <>
inline constexpr std::string_view type_name<long> = "long";
template <>
inline constexpr std::string_view type_name<unsigned long> = "unsigned_long";
template <>
inline constexpr std::string_view type_name<long long> = "long_long";
template <>
inline constexpr std::string_view type_name<unsigned long long> = "unsigned_long_long";
template <>
inline constexpr std::string_view type_name<float> = "float";
template <>
inline constexpr std::string_view type_name<double> = "double";
template <>
inline constexpr std::string_view type_name<long double> = "long_double";

namespace registration {

// The list of a QUOR_TYPED_TEST: its types written out, or one Types<...>.
template <class... Ts>
struct TypeList {
    using type = Types<Ts...>;
};
template <class... Ts>
struct TypeList<Types<Ts...>> {
    using type = Types<Ts...>;
};

template <class... Ts>
consteval bool names_are_distinct() {
    const std::array<std::string_view, sizeof...(Ts)> names{type_name<Ts>...};
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = i + 1; j < names.size(); ++j) {
            if (names[i] == names[j]) {
                return false;
            }
        }
    }
    return true;
}

// `Test::run<T>` runs the body for T.
template <class List, class Test>
struct TypedCases;

template <class... Ts, class Test>
struct TypedCases<Types<Ts...>, Test> {
    static_assert(sizeof...(Ts) > 0, "a typed test needs at least one type");
    static_assert((is_case_label(type_name<Ts>) && ...),
                  "a type's name for a typed test is one or more ASCII letters, digits, '_', '-' "
                  "and '.'");
    static_assert(names_are_distinct<Ts...>(),
                  "two types of a typed test's list have one name: give one of them another with "
                  "a specialisation of quor_harness::type_name");

    static constexpr std::array<std::string_view, sizeof...(Ts)> labels{type_name<Ts>...};
    static constexpr std::array<TestFunction, sizeof...(Ts)> runs{&Test::template run<Ts>...};

    static std::size_t count() { return sizeof...(Ts); }
    static std::string_view label(std::size_t index) { return labels[index]; }
    static TestOutcome run(std::size_t index) { return runs[index](); }

    static constexpr TestCases cases{.count = &count, .label = &label, .run = &run};
};

}  // namespace registration
}  // namespace quor_harness

#define QUOR_TYPED_TEST(name, ...)                                                                \
    QUOR_DEFINITION_SITE_(name)                                                                   \
    template <class TestType>                                                                     \
    ::quor_harness::TestBodyResult name##_body();                                                 \
    struct name##_types {                                                                         \
        template <class TestType>                                                                 \
        static ::quor_harness::TestOutcome run() {                                                \
            return name##_body<TestType>().outcome();                                             \
        }                                                                                         \
    };                                                                                            \
    inline constexpr ::quor_harness::TestEntry name##_entry =                                     \
        ::quor_harness::registration::cases_entry_at(                                             \
            name##_site(), sizeof("QUOR_TYPED_TEST(") - 1, sizeof(#name ", " #__VA_ARGS__) - 1,   \
            sizeof(#name) - 1,                                                                    \
            &::quor_harness::registration::TypedCases<                                            \
                ::quor_harness::registration::TypeList<__VA_ARGS__>::type, name##_types>::cases); \
    QUOR_DEFINITION_POINTER_(name)                                                                \
    template <class TestType>                                                                     \
    ::quor_harness::TestBodyResult name##_body()
