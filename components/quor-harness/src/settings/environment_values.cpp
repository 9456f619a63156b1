/*
 * Turns the text of a variable into a checked value, one function for each kind that can be
 * malformed. Each hands its digits to parse_decimal, then applies its own limits, and on failure
 * words a message from the variable's name and its text. Some messages also carry parse_decimal's
 * reason, others replace it with a general one.
 */
#include "settings/environment_values.hpp"

#include <fmt/format.h>

#include "settings/decimal.hpp"

namespace quor_harness {
namespace {

// Counts and sizes are read as 64-bit numbers.
static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));

using Milliseconds = std::expected<std::chrono::nanoseconds, std::string_view>;

// Milliseconds that fit into a count of nanoseconds.
Milliseconds parse_milliseconds(std::string_view text) {
    // Returns parse_decimal's bare reason, without the variable's name, because parse_thresholds
    // wraps it in the full message.
    const auto number = parse_decimal(text);
    if (!number) {
        return std::unexpected(number.error());
    }
    // The largest whole number of milliseconds whose nanoseconds still fit: with a 64-bit count
    // that is 9223372036854, as the division drops the remainder.
    constexpr auto most = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max())
            .count());
    if (*number > most) {
        return std::unexpected("number too large to fit in target type");
    }
    // Converting to the nanoseconds of the result multiplies by 1000000 in signed arithmetic,
    // which the check above keeps from overflowing.
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(*number));
}

}  // namespace

std::expected<std::size_t, std::string> parse_positive_count(std::string_view name,
                                                             std::string_view text) {
    const auto number = parse_decimal(text);
    // The order matters: the number may be dereferenced only once it is known to be there. Zero,
    // empty text, stray characters and overflow all end in the same message.
    if (!number || *number == 0) {
        return std::unexpected(
            fmt::format("{} is \"{}\", but it should be a positive integer", name, text));
    }
    return static_cast<std::size_t>(*number);
}

std::expected<std::size_t, std::string> parse_byte_count(std::string_view name,
                                                         std::string_view text) {
    // Unlike parse_positive_count, this accepts 0.
    const auto number = parse_decimal(text);
    if (!number) {
        return std::unexpected(
            fmt::format("{} is \"{}\", but it should be a number of bytes", name, text));
    }
    return static_cast<std::size_t>(*number);
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view name,
                                                       std::string_view text) {
    const auto number = parse_decimal(text);
    if (!number) {
        return std::unexpected(fmt::format("{} is \"{}\", but it should be a number (error: {})",
                                           name, text, number.error()));
    }
    return *number;
}

std::expected<std::chrono::seconds, std::string> parse_seconds(std::string_view name,
                                                               std::string_view text) {
    // About 31 years: far more than any test may take, and safe to add to a clock's time.
    constexpr std::uint64_t most = 1'000'000'000;
    const auto seconds = parse_decimal(text);
    // Both ends are checked before the cast to the signed count: 1 and 1000000000 pass, 0 and
    // 1000000001 do not.
    if (!seconds || *seconds == 0 || *seconds > most) {
        return std::unexpected(
            fmt::format("{} is \"{}\", but it should be a positive number of seconds", name, text));
    }
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(*seconds));
}

std::expected<TimeThresholds, std::string> parse_thresholds(std::string_view name,
                                                            std::string_view text) {
    // Shared by the three ways the shape can be wrong; an empty `why` leaves out the "(error:
    // ...)" part, as for a missing comma, where no number was tried.
    const auto malformed = [&](std::string_view why) {
        return std::unexpected(fmt::format(
            "{} is \"{}\", but it should be two numbers of milliseconds, WARN,CRITICAL{}", name,
            text, why.empty() ? "" : fmt::format(" (error: {})", why)));
    };
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return malformed("");
    }
    const Milliseconds warn = parse_milliseconds(text.substr(0, comma));
    if (!warn) {
        return malformed(warn.error());
    }
    // Everything after the first comma must be one number, so "100,200,300" fails on the second
    // comma as an invalid digit. "100," passes an empty string on and gets the empty-string
    // reason; substr allows a start equal to the length.
    const Milliseconds critical = parse_milliseconds(text.substr(comma + 1));
    if (!critical) {
        return malformed(critical.error());
    }
    // Equal times are allowed: "500,500" passes and "600,500" is refused.
    if (*warn > *critical) {
        return std::unexpected(fmt::format(
            "{} is \"{}\", but its warning time must not be over its critical time", name, text));
    }
    return TimeThresholds{*warn, *critical};
}

std::expected<SeedValue, std::string> parse_seed(std::string_view name, std::string_view text) {
    // The match is exact, so "Random" goes on to parse_decimal and is refused for its first
    // letter.
    if (text == "random") {
        return RandomSeed{};
    }
    const auto number = parse_decimal(text);
    if (!number) {
        return std::unexpected(
            fmt::format("{} is \"{}\", but it should be a number or `random` (error: {})", name,
                        text, number.error()));
    }
    return *number;
}

}  // namespace quor_harness
