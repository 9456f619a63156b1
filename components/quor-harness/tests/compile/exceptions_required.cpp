// A file of tests, and with QUOR_CHECKS_ALONE a file of code that checks, that CTest compiles as
// it is, where it must compile, and with -fno-exceptions, where it must not, the compiler saying
// why: a failed check ends its test by throwing.

#ifdef QUOR_CHECKS_ALONE

#include "quor/runtime/assert.hpp"

namespace quor_compile_check {

inline void check_tiles(int tiles) {
    QUOR_ASSERT_EQ(tiles, 4);
}

}  // namespace quor_compile_check

#else

#include "quor/harness/registration.hpp"

namespace quor_compile_check::tiles {

QUOR_TEST(passes) {
    return {};
}

}  // namespace quor_compile_check::tiles

#endif
