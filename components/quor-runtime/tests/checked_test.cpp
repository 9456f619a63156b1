/*
 * Tests the checked arithmetic at the edges of its types: results that just fit are returned, and
 * those that do not abort the test with a message naming the operation.
 */
#include "quor/runtime/checked.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "quor/runtime/testing/abort_capture.hpp"

namespace quor_runtime {
namespace {

using quor_runtime_testing::abort_message_of;

constexpr auto size_max = std::numeric_limits<std::size_t>::max();
constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();

TEST(CheckedArithmetic, ComputesInRange) {
    EXPECT_EQ(checked_add(size_max - 1, 1), size_max);
    EXPECT_EQ(checked_sub(std::uint32_t{5}, 5), 0u);
    // The product is 65536 below 2^32, so it still fits.
    EXPECT_EQ(checked_mul(std::uint32_t{65536}, 65535), 4294901760u);
    // Evaluated by the compiler, so the function must stay constexpr.
    static_assert(checked_mul(std::size_t{6}, 7) == 42);
}

TEST(CheckedArithmetic, OverflowAbortsWithItsMessage) {
    struct Case {
        std::function<void()> action;
        const char* message;
    };
    // The last row gives 65536, one more than 16 bits hold, though an int would hold it: the limit
    // is that of the operand's type.
    const Case cases[] = {
        {[] { (void)checked_add(size_max, 1); }, "attempt to add with overflow"},
        {[] { (void)checked_add(u32_max, 1); }, "attempt to add with overflow"},
        {[] { (void)checked_sub(std::size_t{0}, 1); }, "attempt to subtract with overflow"},
        {[] { (void)checked_mul(u32_max, 2); }, "attempt to multiply with overflow"},
        {[] { (void)checked_mul(std::uint16_t{256}, 256); }, "attempt to multiply with overflow"},
    };
    // An action that returns yields no message, so the comparison fails for it too.
    for (const auto& c : cases) {
        EXPECT_EQ(abort_message_of(c.action), c.message);
    }
}

}  // namespace
}  // namespace quor_runtime
