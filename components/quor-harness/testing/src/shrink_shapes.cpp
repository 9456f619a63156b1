/*
 * Renders, evaluates and inspects small trees of sums and quotients over integer literals, each by
 * recursion that stops at a literal. debug_rendering and operand_rendering call each other, so
 * nested operations gain parentheses and the outermost does not, as in 1 / (2 + 3). A node that is
 * not a literal must hold two operands, since the code indexes 0 and 1 unchecked.
 */
#include "quor/harness/testing/shrink_shapes.hpp"

namespace quor_harness_shrink_shapes {
namespace {

// An operand in parentheses unless it is a literal.
std::string operand_rendering(const Expression& operand) {
    return operand.kind == Expression::Kind::Literal
               ? debug_rendering(operand)
               : fmt::format("({})", debug_rendering(operand));
}

}  // namespace

std::string debug_rendering(const Expression& expression) {
    switch (expression.kind) {
        case Expression::Kind::Literal: return fmt::format("{}", expression.value);
        case Expression::Kind::Sum:
            return operand_rendering(expression.operands[0]) + " + "
                   + operand_rendering(expression.operands[1]);
        case Expression::Kind::Quotient:
            return operand_rendering(expression.operands[0]) + " / "
                   + operand_rendering(expression.operands[1]);
    }
    return {};
}

std::optional<std::int64_t> evaluated(const Expression& expression) {
    if (expression.kind == Expression::Kind::Literal) {
        return expression.value;
    }
    const auto left = evaluated(expression.operands[0]);
    const auto right = evaluated(expression.operands[1]);
    // An undefined operand makes the whole expression undefined: (1 / 0) + 2 gives nullopt.
    if (!left || !right) {
        return std::nullopt;
    }
    if (expression.kind == Expression::Kind::Sum) {
        return *left + *right;
    }
    if (*right == 0) {
        return std::nullopt;
    }
    return *left / *right;
}

// Judges the shape, not the value: x / 0 is found at any depth, but 1 / (0 + 0) is not, although
// evaluated gives nullopt for it.
bool divides_by_literal_zero(const Expression& expression) {
    if (expression.kind == Expression::Kind::Literal) {
        return false;
    }
    const Expression& right = expression.operands[1];
    if (expression.kind == Expression::Kind::Quotient && right.kind == Expression::Kind::Literal
        && right.value == 0) {
        return true;
    }
    return divides_by_literal_zero(expression.operands[0]) || divides_by_literal_zero(right);
}

}  // namespace quor_harness_shrink_shapes
