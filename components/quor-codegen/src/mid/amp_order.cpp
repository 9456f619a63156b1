#include "quor/codegen/mid/amp_order.hpp"

namespace quor_codegen::mid {

std::string debug_rendering(AmpOrder order) {
    switch (order) {
        case AmpOrder::Left: return "Left";
        case AmpOrder::TransposedLeft: return "TransposedLeft";
        case AmpOrder::TransposedRight: return "TransposedRight";
        case AmpOrder::Output: return "Output";
        case AmpOrder::TransposedOutput: return "TransposedOutput";
    }
    // Only reachable through a value cast from outside the enumeration.
    return "AmpOrder(" + std::to_string(static_cast<int>(order)) + ")";
}

}  // namespace quor_codegen::mid
