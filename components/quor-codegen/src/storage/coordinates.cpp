/*
 * Renders Coordinates as a pair, row first and column second: (0, 2).
 */
#include "quor/codegen/storage/coordinates.hpp"

#include <fmt/format.h>

namespace quor_codegen::storage {

std::string debug_rendering(const Coordinates& coordinates) {
    return fmt::format("({}, {})", coordinates.row, coordinates.column);
}

}  // namespace quor_codegen::storage
