#pragma once
// ANSI colouring of the report's result words.

#include <string>
#include <string_view>

namespace quor_harness {

enum class Colour { Green, Red, Yellow };

// `text` in `colour` when `enabled`, else `text` unchanged.
[[nodiscard]] std::string paint(std::string_view text, Colour colour, bool enabled);

}  // namespace quor_harness
