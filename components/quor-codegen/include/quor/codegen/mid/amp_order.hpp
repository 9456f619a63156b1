#pragma once
// The role of an operand of the AMP matrix product, and the orientation in which it is stored.
// No role stores the right operand in its own orientation.

#include <string>

namespace quor_codegen::mid {

enum class AmpOrder {
    Left,
    TransposedLeft,
    TransposedRight,
    Output,
    TransposedOutput,
};

// The enumerator's name, e.g. "TransposedLeft".
[[nodiscard]] std::string debug_rendering(AmpOrder order);

}  // namespace quor_codegen::mid
