/*
 * Decides whether values meet matchers and words the reports of the checks that fail. Two paths
 * meet here: a pairing of elements with matchers worked out from a table of which fits which, and
 * a regular expression tried on a whole text. Either hands back the reason for a mismatch as text,
 * and the message builders at the end put such a reason on a "because" line. The functions share
 * no state but the one-time fill of the locale's character cache, which has to come before a
 * regular expression is compiled.
 */
#include "quor/harness/matchers.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <locale>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace quor_harness {
namespace {

// "assertion `{what}` failed", and ": {message}" when the check has a message of its own.
std::string first_line(std::string_view what, std::string_view message) {
    std::string line = fmt::format("assertion `{}` failed", what);
    if (!message.empty()) {
        line.append(": ").append(message);
    }
    return line;
}

// Kuhn's augmenting paths: whether element `element` can be given a matcher, moving the
// elements already given one to others where needed.
bool pair_element(const std::vector<std::vector<bool>>& fits, std::size_t element,
                  std::vector<bool>& tried, std::vector<std::optional<std::size_t>>& element_of) {
    // With fits {{1,1},{1,0}}, element 0 takes matcher 0. Element 1 fits only matcher 0, so the
    // call for element 0 moves it to matcher 1, and element_of ends as {1, 0}.
    for (std::size_t matcher = 0; matcher < element_of.size(); ++matcher) {
        if (!fits[element][matcher] || tried[matcher]) {
            continue;
        }
        // Marked before the recursion, so that the displaced element cannot pick this matcher
        // again and the search ends.
        tried[matcher] = true;
        if (!element_of[matcher] || pair_element(fits, *element_of[matcher], tried, element_of)) {
            // Written only once the previous holder has found another place: a failed search
            // leaves element_of as it was.
            element_of[matcher] = element;
            return true;
        }
    }
    return false;
}

std::string elements_text(std::size_t count) {
    return fmt::format("{} {}", count, count == 1 ? "element" : "elements");
}

}  // namespace

namespace matcher_detail {

std::string thrown_description(const std::exception_ptr& error) {
    if (!error) {
        return "nothing";
    }
    // Rethrown so that it is the current exception, which the description is taken from. A null
    // pointer must not be rethrown, hence the return above.
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return quor_runtime::current_exception_description();
    }
}

void fill_the_narrowing_cache() {
    // std::ctype<char>::narrow(char) caches each character the first time it is asked for it,
    // a write that two threads compiling regular expressions at once race on; filling the whole
    // cache once, before any of them, leaves only reads.
    static const bool filled = [] {
        std::array<char, 256> from{};
        std::array<char, 256> to{};
        for (std::size_t i = 0; i < from.size(); ++i) {
            // Indexes 128 to 255 become the negative values where char is signed, so every char
            // value is covered.
            from[i] = static_cast<char>(i);
        }
        std::use_facet<std::ctype<char>>(std::locale())
            .narrow(from.data(), from.data() + from.size(), '\0', to.data());
        return true;
    }();
    (void)filled;
}

// The whole text must match: "b" does not match "abc". `because` is written only when a
// regex_error is caught, and a plain mismatch leaves it alone.
bool matches_regex(std::string_view text, std::string_view pattern, std::string& because) {
    fill_the_narrowing_cache();
    try {
        const std::regex expression{std::string(pattern), std::regex::ECMAScript};
        return std::regex_match(text.begin(), text.end(), expression);
    } catch (const std::regex_error& error) {
        because = fmt::format("the regular expression is not valid: {}", error.what());
        return false;
    }
}

}  // namespace matcher_detail

namespace matchers {

Match perfect_pairing(const std::vector<std::vector<bool>>& fits,
                      const std::vector<std::string>& element_texts,
                      const std::vector<std::string>& matcher_texts) {
    // With equal counts, a matcher for each element also means an element for each matcher.
    if (fits.size() != matcher_texts.size()) {
        return {false, "it has " + elements_text(fits.size())};
    }
    for (std::size_t element = 0; element < fits.size(); ++element) {
        // Checked for all elements before any pairing, so an element that fits nothing is reported
        // ahead of two that compete for one matcher.
        if (std::ranges::none_of(fits[element], [](bool fit) { return fit; })) {
            return {false, fmt::format("element {} is {}, which matches none of them", element,
                                       element_texts[element])};
        }
    }
    std::vector<std::optional<std::size_t>> element_of(matcher_texts.size());
    for (std::size_t element = 0; element < fits.size(); ++element) {
        // Fresh for each element: a matcher tried for an earlier one may have to be moved again
        // for this one.
        std::vector<bool> tried(matcher_texts.size());
        if (!pair_element(fits, element, tried, element_of)) {
            return {false, fmt::format("element {} is {}, and no matcher is left for it once "
                                       "the others are paired",
                                       element, element_texts[element])};
        }
    }
    return {};
}

}  // namespace matchers

std::string matcher_failure_message(std::string_view value_text, std::string_view matcher_text,
                                    std::string_view value, std::string_view expected,
                                    std::string_view because, std::string_view message) {
    // The labels are padded so that their colons line up, those of the optional lines too.
    std::string text =
        fmt::format("{}\n    value: {}\n expected: {}",
                    first_line(fmt::format("{} matches {}", value_text, matcher_text), message),
                    value, expected);
    if (!because.empty()) {
        text += fmt::format("\n  because: {}", because);
    }
    return text;
}

std::string throws_with_failure_message(std::string_view expression, std::string_view type,
                                        std::string_view matcher_text, std::string_view thrown,
                                        std::optional<std::string_view> expected,
                                        std::string_view because, std::string_view message) {
    std::string text = fmt::format("{}\n   thrown: {}",
                                   first_line(fmt::format("{} throws {} whose what() matches {}",
                                                          expression, type, matcher_text),
                                              message),
                                   thrown);
    // Left out only when there is no value; an empty `expected` still gets its line, unlike an
    // empty `because`.
    if (expected) {
        text += fmt::format("\n expected: {}", *expected);
    }
    if (!because.empty()) {
        text += fmt::format("\n  because: {}", because);
    }
    return text;
}

}  // namespace quor_harness
