// A file of tests that CTest compiles twice: as it is, it must compile; with
// QUOR_DUPLICATE_TEST_NAME defined it defines "tiles::passes" twice in one namespace, and must
// not: the compiler names the name and both definitions' positions.

#include "quor/harness/registration.hpp"

namespace quor_compile_check::tiles {

QUOR_TEST(passes) {
    return {};
}

QUOR_TEST(fails) {
    return quor_runtime::fail_with("no tile");
}

#ifdef QUOR_DUPLICATE_TEST_NAME
QUOR_TEST(passes) {
    return {};
}
#endif

}  // namespace quor_compile_check::tiles
