/*
 * Walks the arguments once, left to right, sending each to the long or short parser or to the free
 * arguments. The two parsers look names up in the option table, store what they find in
 * ParsedOptions, and move the shared index forward when they use up the following argument as a
 * value. The first error ends the walk. Repeats are judged only after it, so an unknown option is
 * reported ahead of a repeated one.
 */
#include "settings/option_parser.hpp"

#include <fmt/format.h>

namespace quor_harness {
namespace {

using ParseResult = std::expected<void, std::string>;

const Option* find_long(std::string_view name) {
    for (const Option& option : option_table) {
        // The emptiness test matters for an argument such as "--=x", whose name is empty: without
        // it the short-only -Z row would match.
        if (!option.long_name.empty() && option.long_name == name) {
            return &option;
        }
    }
    return nullptr;
}

const Option* find_short(char letter) {
    for (const Option& option : option_table) {
        if (option.short_name != '\0' && option.short_name == letter) {
            return &option;
        }
    }
    return nullptr;
}

std::string unrecognized(std::string_view name) {
    return fmt::format("Unrecognized option: '{}'", name);
}

std::string argument_missing(std::string_view name) {
    return fmt::format("Argument to option '{}' missing", name);
}

// Parses argument `arguments[index]` = "--name" or "--name=value"; may consume the next one.
ParseResult parse_long(std::span<const std::string> arguments, std::size_t& index,
                       ParsedOptions& parsed) {
    const std::string_view body = std::string_view(arguments[index]).substr(2);
    const auto equals = body.find('=');
    // Without an "=" the position is npos, and substr then takes the whole body as the name.
    const std::string_view name = body.substr(0, equals);
    const Option* option = find_long(name);
    if (option == nullptr) {
        return std::unexpected(unrecognized(name));
    }
    if (equals != std::string_view::npos) {
        if (!option->takes_argument()) {
            return std::unexpected(fmt::format("Option '{}' does not take an argument", name));
        }
        // Only the first "=" splits, so "--skip=a=b" gives "a=b"; "--skip=" gives an empty
        // argument, which still counts as given.
        parsed.add(option->id, std::string(body.substr(equals + 1)));
        return {};
    }
    if (!option->takes_argument()) {
        // The empty string is a marker: present() looks at whether the option has an entry, not at
        // its text.
        parsed.add(option->id, "");
        return {};
    }
    if (index + 1 >= arguments.size()) {
        return std::unexpected(argument_missing(name));
    }
    // The next argument is taken whatever it looks like, so "--skip --exact" filters on "--exact"
    // and does not set that option. Advancing the caller's index keeps the loop from reading it
    // again.
    parsed.add(option->id, arguments[++index]);
    return {};
}

// Parses a group of short options "-abc"; an option that takes an argument takes the rest of
// the group, or the next argument when it ends the group.
ParseResult parse_short_group(std::span<const std::string> arguments, std::size_t& index,
                              ParsedOptions& parsed) {
    const std::string_view group = std::string_view(arguments[index]).substr(1);
    for (std::size_t at = 0; at < group.size(); ++at) {
        const Option* option = find_short(group[at]);
        if (option == nullptr) {
            return std::unexpected(unrecognized(group.substr(at, 1)));
        }
        if (!option->takes_argument()) {
            parsed.add(option->id, "");
            continue;
        }
        // In "-qZfoo", q is stored as a flag and Z takes "foo". No "=" is stripped here: "-Z=foo"
        // gives "=foo".
        if (at + 1 < group.size()) {
            parsed.add(option->id, std::string(group.substr(at + 1)));
        } else if (index + 1 < arguments.size()) {
            parsed.add(option->id, arguments[++index]);
        } else {
            return std::unexpected(argument_missing(group.substr(at, 1)));
        }
        // An option with an argument ends the group, since the remaining letters were its value.
        return {};
    }
    return {};
}

}  // namespace

std::optional<std::string> ParsedOptions::value(OptionId id) const {
    const auto& given = values(id);
    if (given.empty()) {
        return std::nullopt;
    }
    // parse_options has refused repeats of a non-repeatable option, so the first entry is the only
    // one; for a repeatable option use values(), as this would drop the later ones.
    return given.front();
}

std::expected<ParsedOptions, std::string> parse_options(std::span<const std::string> arguments) {
    ParsedOptions parsed;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            // Carries on with the same index, so all that follows "--" is free, even text that
            // starts with a dash or a second "--".
            for (++index; index < arguments.size(); ++index) {
                parsed.add_free(arguments[index]);
            }
            break;
        }
        // Starts out as success, so a free argument, which sets no result, passes the check below.
        ParseResult step;
        if (argument.starts_with("--")) {
            step = parse_long(arguments, index, parsed);
        } else if (argument.starts_with('-') && argument.size() > 1) {
            // A lone "-" names no option and is kept as a free argument.
            step = parse_short_group(arguments, index, parsed);
        } else {
            parsed.add_free(argument);
        }
        if (!step) {
            return std::unexpected(step.error());
        }
    }
    // Counts by option, not by spelling: "-q --quiet" is two entries for Quiet and is refused as
    // 'quiet'. Several repeated options are reported by the first in table order.
    for (const Option& option : option_table) {
        if (!option.repeatable && parsed.values(option.id).size() > 1) {
            return std::unexpected(
                fmt::format("Option '{}' given more than once", primary_name(option)));
        }
    }
    return parsed;
}

}  // namespace quor_harness
