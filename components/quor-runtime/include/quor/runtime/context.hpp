#pragma once
// Context on failure. QUOR_CONTEXT(format, args...) opens a scope that lasts to the end of the
// enclosing block; while it is open, the report of every check that fails on this thread (and of
// an overflow, or any other abort of the test) shows its text under the failure's message, one
// line per open scope, outermost first:
//   context: case 17 of 256: 5 slices
//
// Nothing is formatted unless a check fails: the scope keeps the format and its arguments, an
// lvalue by reference (the line shows the value it holds when the check fails) and a temporary by
// value. The format is fmt's, checked when the scope is compiled.

#include <exception>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/core.h>

namespace quor_runtime {

// An open scope of context, linked to the scope it is nested in on the same thread.
class ContextScope {
public:
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

protected:
    using Render = std::string (*)(const ContextScope& scope);
    explicit ContextScope(Render render) noexcept;
    ~ContextScope();

private:
    friend std::string context_lines();
    Render render_;
    const ContextScope* outer_;
};

template <class... Args>
class FormattedContext final : public ContextScope {
public:
    explicit FormattedContext(fmt::format_string<Args...> format, Args&&... values)
        : ContextScope(&render), format_(format), values_(std::forward<Args>(values)...) {}

private:
    static std::string render(const ContextScope& scope) {
        const auto& self = static_cast<const FormattedContext&>(scope);
        return std::apply(
            [&self](const auto&... values) {
                return fmt::vformat(self.format_, fmt::make_format_args(values...));
            },
            self.values_);
    }

    fmt::string_view format_;
    std::tuple<Args...> values_;
};

// An lvalue is kept by reference, a temporary by value.
template <class... Values>
FormattedContext(fmt::format_string<Values...> format, Values&&... values)
    -> FormattedContext<Values...>;

// The lines of the scopes open on this thread, outermost first, each "context: TEXT\n"; empty when
// none is open. A scope whose formatting throws shows why instead of its text.
[[nodiscard]] std::string context_lines();

}  // namespace quor_runtime

#define QUOR_CONTEXT_CONCAT_(a, b) a##b
#define QUOR_CONTEXT_NAME_(counter) QUOR_CONTEXT_CONCAT_(quor_context_scope_, counter)
#define QUOR_CONTEXT(...)                                                    \
    const ::quor_runtime::FormattedContext QUOR_CONTEXT_NAME_(__COUNTER__) { \
        __VA_ARGS__                                                          \
    }
