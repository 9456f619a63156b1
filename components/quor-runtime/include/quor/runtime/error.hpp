#pragma once
// The error value of fallible operations, and the Result alias they return.

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace quor_runtime {

inline constexpr std::string_view conversion_error_message =
    "out of range integral type conversion attempted";

// An owned error: a message, an optional chain of causes (nearest first) and a backtrace
// captured at creation when backtraces are switched on for error values.
class Error {
public:
    explicit Error(std::string message);
    Error(std::string message, std::vector<std::string> causes);
    // Everything given explicitly, nothing captured: for code that carries errors across.
    Error(std::string message, std::vector<std::string> causes,
          std::optional<std::string> backtrace);

    [[nodiscard]] const std::string& message() const noexcept { return message_; }
    [[nodiscard]] const std::vector<std::string>& causes() const noexcept { return causes_; }
    [[nodiscard]] const std::optional<std::string>& backtrace() const noexcept {
        return backtrace_;
    }

private:
    std::string message_;
    std::vector<std::string> causes_;
    std::optional<std::string> backtrace_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// The report form: message, "Caused by:" section, "Stack backtrace:" section.
[[nodiscard]] std::string report_form(const Error& error);

[[nodiscard]] inline std::unexpected<Error> fail_with(std::string message) {
    return std::unexpected(Error(std::move(message)));
}

template <class... Args>
[[nodiscard]] std::unexpected<Error> fail_with(fmt::format_string<Args...> format, Args&&... args) {
    return std::unexpected(Error(fmt::format(format, std::forward<Args>(args)...)));
}

// An absent optional becomes an error whose message is the context message.
template <class T>
[[nodiscard]] Result<T> context(std::optional<T> value, std::string message) {
    if (value) {
        return std::move(*value);
    }
    return fail_with(std::move(message));
}

// The failure of `narrow`, kept out of line so that the conversion itself inlines.
[[nodiscard, gnu::cold, gnu::noinline]] Error conversion_error();

// A checked narrowing (or sign-changing) integer conversion.
template <std::integral To, std::integral From>
[[nodiscard]] Result<To> narrow(From value) {
    if (std::in_range<To>(value)) [[likely]] {
        return static_cast<To>(value);
    }
    return std::unexpected(conversion_error());
}

// Any error vocabulary with a `display_message(const E&)` found by argument-dependent lookup
// converts into an error value carrying that message and nothing else.
template <class E>
concept HasDisplayMessage = requires(const E& e) {
    { display_message(e) } -> std::convertible_to<std::string>;
};

template <HasDisplayMessage E>
[[nodiscard]] Error to_error(const E& error) {
    return Error(std::string(display_message(error)));
}

}  // namespace quor_runtime
