/*
 * Builds errors from a message, a list of causes and an optional backtrace, and renders them as
 * text. Two of the constructors capture the backtrace while the error is being built, if error
 * backtraces are enabled; the third stores the one it is handed. report_form only reads these
 * parts and captures nothing.
 */
#include "quor/runtime/error.hpp"

#include <fmt/format.h>

#include "backtrace.hpp"

namespace quor_runtime {
namespace {

std::optional<std::string> backtrace_if_enabled() {
    if (error_backtraces_enabled()) {
        return capture_backtrace();
    }
    return std::nullopt;
}

// Appends `text` with every line after the first indented by `indent` spaces.
void append_indented(std::string& out, std::string_view text, std::size_t indent) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        // `start` is 0 only for the first line, as every later line begins past a line end; even
        // an empty first line therefore stays unindented.
        if (start != 0) {
            out.append("\n").append(indent, ' ');
        }
        out.append(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return;
        }
        start = end + 1;
    }
}

std::string_view trim_end(std::string_view text) {
    const std::size_t last = text.find_last_not_of(" \t\r\n\f\v");
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace

Error::Error(std::string message)
    : message_(std::move(message)), backtrace_(backtrace_if_enabled()) {}

Error::Error(std::string message, std::vector<std::string> causes)
    : message_(std::move(message)), causes_(std::move(causes)), backtrace_(backtrace_if_enabled()) {
}

Error::Error(std::string message, std::vector<std::string> causes,
             std::optional<std::string> backtrace)
    : message_(std::move(message)), causes_(std::move(causes)), backtrace_(std::move(backtrace)) {}

Error conversion_error() {
    return Error(std::string(conversion_error_message));
}

std::string report_form(const Error& error) {
    std::string out = error.message();
    const auto& causes = error.causes();
    if (!causes.empty()) {
        out.append("\n\nCaused by:");
        const bool numbered = causes.size() > 1;
        for (std::size_t index = 0; index < causes.size(); ++index) {
            out.append("\n");
            if (numbered) {
                // Five columns for the index and two for ": " make seven, so the further lines of
                // a cause, indented by 7, align with its first while the index has at most five
                // digits.
                out.append(fmt::format("{:>5}: ", index));
                append_indented(out, causes[index], 7);
            } else {
                out.append("    ");
                append_indented(out, causes[index], 4);
            }
        }
    }
    if (const auto& backtrace = error.backtrace()) {
        std::string text(trim_end(*backtrace));
        out.append("\n\n");
        // A heading already in the backtrace is capitalized in this copy rather than doubled by a
        // second one.
        if (text.starts_with("stack backtrace:")) {
            text[0] = 'S';
        } else {
            out.append("Stack backtrace:\n");
        }
        out.append(text);
    }
    return out;
}

}  // namespace quor_runtime
