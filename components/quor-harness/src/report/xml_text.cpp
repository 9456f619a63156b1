/*
 * Escapes text in one pass over its bytes, once it has been made valid UTF-8. Both public
 * functions share that pass, and the context they give decides whether double quotes, line feeds
 * and tabs are kept or written as references.
 */
#include "report/xml_text.hpp"

#include "report/utf8_repair.hpp"

namespace quor_harness {
namespace {

enum class Context { Content, Attribute };

std::string escaped(std::string_view text, Context context) {
    const std::string valid = replace_invalid_utf8(text);
    const std::string_view rest(valid);
    std::string xml;
    xml.reserve(valid.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        // U+FFFE and U+FFFF, the two noncharacters that XML 1.0 forbids.
        if (rest.substr(i, 3) == "\xEF\xBF\xBE" || rest.substr(i, 3) == "\xEF\xBF\xBF") {
            xml += replacement_character;
            // The character takes three bytes: two are skipped here, the third by the loop's own
            // increment.
            i += 2;
            continue;
        }
        switch (c) {
            case '&': xml += "&amp;"; break;
            case '<': xml += "&lt;"; break;
            case '>': xml += "&gt;"; break;
            case '"': xml += context == Context::Attribute ? "&quot;" : "\""; break;
            case '\r': xml += "&#13;"; break;
            case '\n': xml += context == Context::Attribute ? "&#10;" : "\n"; break;
            case '\t': xml += context == Context::Attribute ? "&#9;" : "\t"; break;
            default:
                // Without the cast, bytes from 0x80 up would be negative where char is signed, and
                // each byte of a multibyte character would be replaced.
                if (static_cast<unsigned char>(c) < 0x20) {
                    xml += replacement_character;
                } else {
                    xml += c;
                }
        }
    }
    return xml;
}

}  // namespace

std::string xml_text(std::string_view text) {
    return escaped(text, Context::Content);
}

std::string xml_attribute(std::string_view text) {
    return escaped(text, Context::Attribute);
}

}  // namespace quor_harness
