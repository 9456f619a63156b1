/*
 * Thin helpers over std::regex in its default ECMAScript grammar. Each call compiles its pattern
 * anew, and a malformed one throws std::regex_error. Results are copied into strings, so they do
 * not depend on the text afterwards.
 */
#include "quor/harness/testing/text_pattern.hpp"

#include <regex>

namespace quor_harness_testing {

// The format may name groups: $1 inserts the first, $& the whole match.
std::string replace_matches(const std::string& text, const std::string& pattern,
                            const std::string& format) {
    return std::regex_replace(text, std::regex(pattern), format);
}

std::string replace_first_match(const std::string& text, const std::string& pattern,
                                const std::string& format) {
    return std::regex_replace(text, std::regex(pattern), format,
                              std::regex_constants::format_first_only);
}

bool matches_whole(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

std::optional<std::vector<std::string>> first_match(const std::string& text,
                                                    const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern))) {
        return std::nullopt;
    }
    // Element 0 is the whole match and groups follow; an unmatched group is empty, so (a)|(b) on
    // "b" gives "b", "", "b".
    return std::vector<std::string>(match.begin(), match.end());
}

std::vector<std::string> all_matches(const std::string& text, const std::string& pattern,
                                     std::size_t group) {
    // Named because the iterator keeps a pointer to the regex, which must outlive the loop.
    const std::regex compiled(pattern);
    std::vector<std::string> matches;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), compiled);
         it != std::sregex_iterator(); ++it) {
        matches.push_back((*it)[static_cast<int>(group)]);
    }
    return matches;
}

}  // namespace quor_harness_testing
