#include "quor-harness/src/colour.hpp"

namespace quor_harness {
namespace {

std::string_view escape(Colour colour) {
    switch (colour) {
        case Colour::Green: return "\x1b[32m";
        case Colour::Red: return "\x1b[31m";
        case Colour::Yellow: return "\x1b[33m";
    }
    return "";
}

constexpr std::string_view reset = "\x1b[0m";

}  // namespace

std::string paint(std::string_view text, Colour colour, bool enabled) {
    if (!enabled) {
        return std::string(text);
    }
    std::string painted(escape(colour));
    painted.append(text).append(reset);
    return painted;
}

}  // namespace quor_harness
