// A file of tests that CTest compiles twice with clang: as it is, it must compile; with
// QUOR_TEST_OVER_SEVERAL_LINES defined it holds a QUOR_TEST_WITH written over two lines, whose
// name clang cannot find back from the closing parenthesis, and must not.

#include "quor/harness/registration.hpp"

namespace quor_compile_check::tiles {

constexpr quor_harness::TestFlags needs_a_tile_array{.ignore = true};

QUOR_TEST_WITH(waits_for_a_tile_array, needs_a_tile_array) {
    return {};
}

// clang-format off
#ifdef QUOR_TEST_OVER_SEVERAL_LINES
QUOR_TEST_WITH(waits_for_a_tile_array_too, .ignore = true,
               .ignore_message = "needs a tile array") {
    return {};
}
#endif
// clang-format on

}  // namespace quor_compile_check::tiles
