#pragma once
// Assertions that abort the running test at the position of the check.
//   QUOR_ASSERT(condition)         "assertion failed: " and the condition as written
//   QUOR_ASSERT_EQ(left, right)    "assertion `left == right` failed\n  left: L\n right: R"

#include <source_location>
#include <string>
#include <string_view>

#include "quor/runtime/debug.hpp"
#include "quor/runtime/failure.hpp"

namespace quor_runtime {

// A plain assertion whose condition text is given explicitly.
inline void assert_that(bool holds, std::string_view condition_text,
                        std::source_location where = std::source_location::current()) {
    if (!holds) {
        fail(std::string("assertion failed: ").append(condition_text), where);
    }
}

[[nodiscard]] inline std::string equality_failure_message(std::string_view left,
                                                          std::string_view right) {
    std::string message = "assertion `left == right` failed\n  left: ";
    message.append(left).append("\n right: ").append(right);
    return message;
}

template <class L, class R>
void assert_eq(const L& left, const R& right,
               std::source_location where = std::source_location::current()) {
    if (!(left == right)) {
        fail(equality_failure_message(debug_string(left), debug_string(right)), where);
    }
}

}  // namespace quor_runtime

#define QUOR_ASSERT(condition) ::quor_runtime::assert_that(static_cast<bool>(condition), #condition)
#define QUOR_ASSERT_EQ(left, right) ::quor_runtime::assert_eq((left), (right))
