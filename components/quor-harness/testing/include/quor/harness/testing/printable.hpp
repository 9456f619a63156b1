#pragma once
// A text as test listings can show it: printable ASCII as it is, every other byte as \xNN.

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quor_harness_testing {

inline std::string printable(std::string_view text) {
    std::string shown;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte < 0x7f) {
            shown.push_back(ch);
        } else {
            shown += fmt::format("\\x{:02x}", byte);
        }
    }
    return shown;
}

}  // namespace quor_harness_testing
