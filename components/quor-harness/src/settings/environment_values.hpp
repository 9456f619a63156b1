#pragma once
// The values of the harness's environment variables (environment.hpp), read by the kind that
// each one's row names. A malformed value gives the message that the run ends with: it names
// the variable and quotes the value. Whether that message refuses the run or is fatal once a
// run needs the value is for the settings step to say.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quor/harness/environment.hpp"
#include "settings/time_thresholds.hpp"

namespace quor_harness {

template <ValueKind>
struct KindValue;
template <>
struct KindValue<ValueKind::Switch> {
    using type = bool;
};
template <>
struct KindValue<ValueKind::Presence> {
    using type = bool;
};
template <>
struct KindValue<ValueKind::NonEmpty> {
    using type = bool;
};
template <>
struct KindValue<ValueKind::PositiveCount> {
    using type = std::size_t;
};
template <>
struct KindValue<ValueKind::ByteCount> {
    using type = std::size_t;
};
template <>
struct KindValue<ValueKind::Number> {
    using type = std::uint64_t;
};
template <>
struct KindValue<ValueKind::Seconds> {
    using type = std::chrono::seconds;
};
template <>
struct KindValue<ValueKind::Thresholds> {
    using type = TimeThresholds;
};
// QUOR_PROPERTY_SEED=random.
struct RandomSeed {
    bool operator==(const RandomSeed&) const = default;
};
using SeedValue = std::variant<std::uint64_t, RandomSeed>;

template <>
struct KindValue<ValueKind::Seed> {
    using type = SeedValue;
};
template <>
struct KindValue<ValueKind::Text> {
    using type = std::string;
};

template <ValueKind Kind>
using KindValueType = typename KindValue<Kind>::type;

// One parser per kind that can be malformed; `name` is the variable's, for the message.
[[nodiscard]] std::expected<std::size_t, std::string> parse_positive_count(std::string_view name,
                                                                           std::string_view text);
[[nodiscard]] std::expected<std::size_t, std::string> parse_byte_count(std::string_view name,
                                                                       std::string_view text);
[[nodiscard]] std::expected<std::uint64_t, std::string> parse_number(std::string_view name,
                                                                     std::string_view text);
[[nodiscard]] std::expected<std::chrono::seconds, std::string> parse_seconds(std::string_view name,
                                                                             std::string_view text);
[[nodiscard]] std::expected<TimeThresholds, std::string> parse_thresholds(std::string_view name,
                                                                          std::string_view text);
[[nodiscard]] std::expected<SeedValue, std::string> parse_seed(std::string_view name,
                                                               std::string_view text);

template <ValueKind Kind>
[[nodiscard]] std::expected<KindValueType<Kind>, std::string> parse_value(std::string_view name,
                                                                          std::string_view text) {
    if constexpr (Kind == ValueKind::Switch) {
        return text != "0";
    } else if constexpr (Kind == ValueKind::Presence) {
        return true;
    } else if constexpr (Kind == ValueKind::NonEmpty) {
        return !text.empty();
    } else if constexpr (Kind == ValueKind::PositiveCount) {
        return parse_positive_count(name, text);
    } else if constexpr (Kind == ValueKind::ByteCount) {
        return parse_byte_count(name, text);
    } else if constexpr (Kind == ValueKind::Number) {
        return parse_number(name, text);
    } else if constexpr (Kind == ValueKind::Seconds) {
        return parse_seconds(name, text);
    } else if constexpr (Kind == ValueKind::Thresholds) {
        return parse_thresholds(name, text);
    } else if constexpr (Kind == ValueKind::Seed) {
        return parse_seed(name, text);
    } else {
        static_assert(Kind == ValueKind::Text);
        return std::string(text);
    }
}

template <VariableId Id>
using VariableValue = KindValueType<variable_of(Id).kind>;

// Nothing when the variable is unset; its message when it is malformed.
template <VariableId Id>
using VariableRead = std::expected<std::optional<VariableValue<Id>>, std::string>;

namespace detail {

template <VariableId Id>
VariableRead<Id> read_set_variable(const Environment& environment) {
    static_assert(variable_of(Id).reader == Reader::Harness, "the runtime reads this variable");
    const auto text = environment.get(Id);
    if (!text) {
        return std::nullopt;
    }
    auto value = parse_value<variable_of(Id).kind>(variable_name(Id), *text);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::optional(std::move(*value));
}

}  // namespace detail

template <VariableId Id>
[[nodiscard]] VariableRead<Id> read_variable(const Environment& environment) {
    static_assert(!variable_of(Id).needs_unstable, "read it with read_unstable_variable");
    return detail::read_set_variable<Id>(environment);
}

// Not read at all (as if unset) without -Z unstable-options.
template <VariableId Id>
[[nodiscard]] VariableRead<Id> read_unstable_variable(const Environment& environment,
                                                      bool unstable_allowed) {
    static_assert(variable_of(Id).needs_unstable, "read it with read_variable");
    if (!unstable_allowed) {
        return std::nullopt;
    }
    return detail::read_set_variable<Id>(environment);
}

}  // namespace quor_harness
