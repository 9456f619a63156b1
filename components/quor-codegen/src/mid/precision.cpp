/*
 * Turns a Precision into text by visiting its variant; F8F143 alone shows a value beside its name.
 */
#include "quor/codegen/mid/precision.hpp"

#include <fmt/format.h>

namespace quor_codegen::mid {

std::string debug_rendering(const Precision& precision) {
    struct Render {
        std::string operator()(const Precision::F8F143& f) const {
            // The exponent is formatted as an int, so -128 gives F8F143 { scale_exponent: -128 }.
            return fmt::format("F8F143 {{ scale_exponent: {} }}",
                               static_cast<int>(f.scale_exponent));
        }
        std::string operator()(const Precision::F16&) const { return "F16"; }
        std::string operator()(const Precision::F32&) const { return "F32"; }
    };
    return std::visit(Render{}, precision.value);
}

}  // namespace quor_codegen::mid
