#pragma once
// A test is registered where it is defined, and nowhere else. Inside the namespace of its module:
//
//     namespace quor_trivial_test::tests {
//     QUOR_TEST(randomized_values_keep_their_order) {
//         ...
//         return {};
//     }
//     QUOR_TEST_WITH(waits_for_tiles, .ignore = true, .ignore_message = "needs a tile array") {
//         ...
//     }
//     }  // namespace quor_trivial_test::tests
//
// Each defines the test's entry function (`randomized_values_keep_their_order`, a TestFunction)
// and its registry entry, the constant `randomized_values_keep_their_order_entry`. The body
// returns a quor_runtime::Result<void>, whose error value fails the test through adapt_result
// ("Error: ..." in the captured output), or a TestOutcome, taken as it is.
//
// The entry's full name is the namespace path below the outermost namespace, `::` and the
// function's name: "tests::randomized_values_keep_their_order" above. Its source position is the
// function's name in the macro's line, from the compiler: the name must follow the macro's
// opening parenthesis directly. QUOR_TEST_WITH takes TestFlags members as designated
// initialisers, in their declared order.
//
// clang places the position of a macro at the closing parenthesis of its invocation, where g++
// places it at the macro's name: built with clang, the name is found back from the closing
// parenthesis, so the macro must be written on one line, with `QUOR_TEST(name)` closed right
// after the name and QUOR_TEST_WITH's flags spaced as the project's format spaces them (one space
// after each comma and around `=`). A QUOR_TEST_WITH too long for a line takes a TestFlags
// constant: `QUOR_TEST_WITH(name, tile_array_flags)`. Where clang's position shows that the
// invocation cannot have been on one line, the test does not compile.
//
// Each definition also leaves a pointer to itself in the program (in the linker section
// `quor_test_registry`), from which registered_tests() (registered_tests.hpp) gathers the
// program's tests when it starts: no list names them.
//
// Tests on a fixture (fixture.hpp), a table's rows (test_cases.hpp) and a list's types
// (typed_test.hpp) are registered alike, each table and list by one definition whose cases the
// program's registry holds as tests of their own.

#include <concepts>
#include <cstddef>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>
#include <variant>

#include "quor/harness/durations.hpp"
#include "quor/harness/registry.hpp"
#include "quor/harness/result_adaptor.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/failure.hpp"  // a test's file is built with exceptions

namespace quor_harness {

// The registry's flags of a test; the rest of its entry comes from its definition.
struct TestFlags {
    bool ignore = false;
    std::optional<std::string_view> ignore_message = std::nullopt;
    ExpectedFailure expected_failure = NoExpectedFailure{};
    bool compile_fail = false;
    bool no_run = false;
    TestKind kind = TestKind::Unit;
    // A test still running after this long fails, as under QUOR_TEST_TIMEOUT, whose limit it
    // replaces for this test: from 1 to 1,000,000,000 seconds.
    std::optional<std::chrono::seconds> time_limit = std::nullopt;
    // No other test runs while this one runs.
    bool exclusive = false;
};

// What a registered test's body returns: a Result<void> (adapted when the entry function
// returns) or a TestOutcome; `return {};` is success.
class TestBodyResult {
public:
    TestBodyResult() = default;

    template <class R>
    requires std::convertible_to<R, quor_runtime::Result<void>> &&(
        !std::convertible_to<R, TestOutcome>)TestBodyResult(R&& result)
        : result_(std::in_place_index<1>, std::forward<R>(result)) {}

    template <class R>
    requires std::convertible_to<R, TestOutcome> &&(
        !std::convertible_to<R, quor_runtime::Result<void>>)TestBodyResult(R&& outcome)
        : result_(std::in_place_index<0>, std::forward<R>(outcome)) {}

    // Out of line, as is the destructor: a test's entry function then compiles to three calls,
    // which keeps the compile cost of a test small.
    ~TestBodyResult();
    [[nodiscard]] TestOutcome outcome() const;

private:
    std::variant<TestOutcome, quor_runtime::Result<void>> result_;
};

// A test's definition as one translation unit compiled it: its entry and the outermost namespace
// that its full name leaves out. A header of tests included by several files leaves one per file,
// all alike; two tests of one full name leave two that differ in position or root.
struct RegisteredTest {
    std::string_view root;
    TestEntry entry;
};

namespace registration {

// Declared and never defined: a test definition that reaches one of these while it is built at
// compile time does not compile, and the compiler's message names the reason.
void test_defined_outside_a_module_namespace();
void test_defined_in_an_anonymous_namespace();

// `signature` is the compiler's spelling of the consteval function that QUOR_TEST defines next
// to the test, "consteval std::source_location root::module::name_site()" (without "consteval"
// for some compilers): the qualified name "root::module::name". An anonymous namespace is
// spelt "{anonymous}" or "(anonymous namespace)", whose space leaves "namespace)" in view.
consteval std::string_view qualified_name_of(std::string_view signature) {
    constexpr std::string_view suffix = "_site()";
    const std::size_t qualified_begin = signature.rfind(' ') + 1;
    const std::string_view qualified =
        signature.substr(qualified_begin, signature.size() - suffix.size() - qualified_begin);
    if (qualified.find_first_of("{)") != std::string_view::npos) {
        test_defined_in_an_anonymous_namespace();
    }
    return qualified;
}

// The outermost namespace of a qualified name; a test outside any namespace has none.
consteval std::string_view root_of(std::string_view signature) {
    const std::string_view qualified = qualified_name_of(signature);
    const std::size_t root_end = qualified.find("::");
    if (root_end == std::string_view::npos) {
        test_defined_outside_a_module_namespace();
    }
    return qualified.substr(0, root_end);
}

// The full name: the qualified name below the outermost namespace, itself below a module's.
consteval std::string_view full_name_of(std::string_view signature) {
    const std::string_view full_name =
        qualified_name_of(signature).substr(root_of(signature).size() + 2);
    if (full_name.find("::") == std::string_view::npos) {
        test_defined_outside_a_module_namespace();
    }
    return full_name;
}

// Where a compiler places std::source_location::current() called inside a macro.
enum class MacroSite { MacroName, ClosingParenthesis };

inline constexpr MacroSite macro_site =
#if defined(__clang__)
    MacroSite::ClosingParenthesis;
#else
    MacroSite::MacroName;
#endif

// Declared and never defined, as those above: built with clang, a registering macro whose text
// does not fit before its closing parenthesis on the closing parenthesis's line.
void test_macro_written_over_several_lines();

// The column of the function's name, from `site`, where the registering macro stands: its opening
// text of `opening_length` bytes and the name follow the macro's name; the name and the rest of
// the macro's text, `text_length` bytes, precede its closing parenthesis.
consteval std::size_t name_column(std::source_location site, std::size_t opening_length,
                                  std::size_t text_length) {
    switch (macro_site) {
        case MacroSite::MacroName: return site.column() + opening_length;
        case MacroSite::ClosingParenthesis:
            if (site.column() <= text_length) {
                test_macro_written_over_several_lines();
            }
            return site.column() - text_length;
    }
    return 0;
}

// Declared and never defined, as those above: a test's own time limit below one second or above
// 1,000,000,000 seconds.
void test_time_limit_out_of_range();

consteval std::optional<std::chrono::seconds> checked_time_limit(
    std::optional<std::chrono::seconds> limit) {
    if (limit && (limit->count() < 1 || limit->count() > 1'000'000'000)) {
        test_time_limit_out_of_range();
    }
    return limit;
}

consteval TestEntry entry_at(std::source_location site, std::size_t opening_length,
                             std::size_t text_length, std::size_t name_length,
                             const TestFlags& flags, TestFunction function) {
    const std::size_t start_col = name_column(site, opening_length, text_length);
    return TestEntry{
        .name = full_name_of(site.function_name()),
        .ignore = flags.ignore,
        .ignore_message = flags.ignore_message,
        .source_path = site.file_name(),
        .start_line = site.line(),
        .start_col = start_col,
        .end_line = site.line(),
        .end_col = start_col + name_length,
        .expected_failure = flags.expected_failure,
        .compile_fail = flags.compile_fail,
        .no_run = flags.no_run,
        .kind = flags.kind,
        .function = function,
        .time_limit = checked_time_limit(flags.time_limit),
        .exclusive = flags.exclusive,
    };
}

// A definition of cases (QUOR_TEST_CASES, QUOR_TYPED_TEST): its entry has no function, no flags
// of its own, and the cases that the program's registry holds in its place.
consteval TestEntry cases_entry_at(std::source_location site, std::size_t opening_length,
                                   std::size_t text_length, std::size_t name_length,
                                   const TestCases* cases) {
    TestEntry entry = entry_at(site, opening_length, text_length, name_length, {}, nullptr);
    entry.cases = cases;
    return entry;
}

// Whether `label` can end a case's name, `name::label`: one or more ASCII letters, digits, '_',
// '-' and '.', which filters, shells, CTest and junit readers all take as they are.
constexpr bool is_case_label(std::string_view label) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == '.';
    };
    if (label.empty()) {
        return false;
    }
    for (const char c : label) {
        if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace registration
}  // namespace quor_harness

// The test's name is the token right after the opening parenthesis of these; the third argument
// is the macro's text from the name to its closing parenthesis, as the format spaces it.
#define QUOR_TEST(name) QUOR_TEST_REGISTRATION_(name, "QUOR_TEST(", #name)
#define QUOR_TEST_WITH(name, ...) \
    QUOR_TEST_REGISTRATION_(name, "QUOR_TEST_WITH(", #name ", " #__VA_ARGS__, __VA_ARGS__)

// A body that can flow off its end without returning does not compile, whatever the warning
// flags (-Wno-return-type too): from the first test of a file to its end, g++ and clang take
// -Wreturn-type as an error. g++ finds a return missing from some paths only when it compiles the
// function to code, not with -fsyntax-only; -w, which silences every warning, silences this too.
#define QUOR_BODY_RETURNS_ _Pragma("GCC diagnostic error \"-Wreturn-type\"")

// The parts of every registering macro: the consteval function whose position and signature
// give the test's position and name; the definition of `name##_entry` and the pointer to it in
// the registry's section. The pointer and the definition it points to are the translation unit's
// own (internal linkage, and so all of one kind in the section), each made from the position that
// this unit compiled: two tests of one full name do not fold into one unseen. `used` and `retain`
// keep the pointer although nothing refers to it.
#define QUOR_DEFINITION_SITE_(name)                  \
    QUOR_BODY_RETURNS_                               \
    consteval ::std::source_location name##_site() { \
        return ::std::source_location::current();    \
    }
#define QUOR_DEFINITION_POINTER_(name)                                                            \
    static constexpr ::quor_harness::RegisteredTest name##_definition{                            \
        ::quor_harness::registration::root_of(name##_site().function_name()), name##_entry};      \
    [[gnu::used, gnu::retain,                                                                     \
      gnu::section("quor_test_registry")]] static constexpr const ::quor_harness::RegisteredTest* \
        name##_pointer = &name##_definition;

// The entry and the function are inline, one for the program.
#define QUOR_TEST_REGISTRATION_(name, opening, text, ...)                                      \
    QUOR_DEFINITION_SITE_(name)                                                                \
    inline ::quor_harness::TestBodyResult name##_body();                                       \
    inline ::quor_harness::TestOutcome name() {                                                \
        return name##_body().outcome();                                                        \
    }                                                                                          \
    inline constexpr ::quor_harness::TestEntry name##_entry =                                  \
        ::quor_harness::registration::entry_at(name##_site(), sizeof(opening) - 1,             \
                                               sizeof(text) - 1, sizeof(#name) - 1,            \
                                               ::quor_harness::TestFlags{__VA_ARGS__}, &name); \
    QUOR_DEFINITION_POINTER_(name)                                                             \
    inline ::quor_harness::TestBodyResult name##_body()
