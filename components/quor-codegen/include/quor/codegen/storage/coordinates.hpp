#pragma once
// The logical position of a matrix element: row first, then column.

#include <cstdint>
#include <string>

namespace quor_codegen::storage {

struct Coordinates {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    friend constexpr bool operator==(const Coordinates&, const Coordinates&) = default;
};

// "(row, column)", e.g. "(0, 2)"
[[nodiscard]] std::string debug_rendering(const Coordinates& coordinates);

}  // namespace quor_codegen::storage
