// A registry that CTest compiles twice: as it is, it must compile; with QUOR_DUPLICATE_TEST_NAME
// defined it lists two tests of one full name, "tiles::passes" (defined under two outermost
// namespaces), and must not.

#include "quor/harness/registration.hpp"

namespace quor_compile_check {
namespace tiles {

QUOR_TEST(passes) {
    return {};
}

QUOR_TEST(fails) {
    return quor_runtime::fail_with("no tile");
}

}  // namespace tiles
}  // namespace quor_compile_check

namespace quor_compile_check_again {
namespace tiles {

QUOR_TEST(passes) {
    return {};
}

}  // namespace tiles
}  // namespace quor_compile_check_again

constexpr auto registry =
    quor_harness::make_registry(&quor_compile_check::tiles::fails_entry,
#ifdef QUOR_DUPLICATE_TEST_NAME
                                &quor_compile_check_again::tiles::passes_entry,
#endif
                                &quor_compile_check::tiles::passes_entry);

static_assert(registry[0]->name == "tiles::fails" && registry[1]->name == "tiles::passes");
