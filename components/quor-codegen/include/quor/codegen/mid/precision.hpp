#pragma once
// The element format of an AMP operand. Storage layout depends on the format alone, never on the
// scale exponent that the 8-bit format carries.

#include <cstdint>
#include <string>
#include <variant>

namespace quor_codegen::mid {

struct Precision {
    struct F8F143 {
        std::int8_t scale_exponent = 0;
        friend constexpr bool operator==(const F8F143&, const F8F143&) = default;
    };
    struct F16 {
        friend constexpr bool operator==(const F16&, const F16&) = default;
    };
    struct F32 {
        friend constexpr bool operator==(const F32&, const F32&) = default;
    };

    constexpr Precision(F8F143 format) : value(format) {}
    constexpr Precision(F16 format) : value(format) {}
    constexpr Precision(F32 format) : value(format) {}

    std::variant<F8F143, F16, F32> value;

    friend constexpr bool operator==(const Precision&, const Precision&) = default;
};

// "F8F143 { scale_exponent: -3 }", "F16", "F32"
[[nodiscard]] std::string debug_rendering(const Precision& precision);

}  // namespace quor_codegen::mid
