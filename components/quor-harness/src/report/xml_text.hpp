#pragma once
// Text as an XML 1.0 document may hold it: markup characters escaped, invalid UTF-8 and the
// characters that XML 1.0 forbids (control characters other than tab, line feed and carriage
// return; U+FFFE and U+FFFF) replaced by U+FFFD.

#include <string>
#include <string_view>

namespace quor_harness {

// For element content; carriage returns are written as references so that they survive
// parsing.
[[nodiscard]] std::string xml_text(std::string_view text);

// For an attribute value in double quotes; tabs and line ends are written as references so that
// they survive the normalisation of attribute values.
[[nodiscard]] std::string xml_attribute(std::string_view text);

}  // namespace quor_harness
