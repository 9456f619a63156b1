// A file of typed tests that CTest compiles as it is, where it must compile, and with each of
// these defined, where it must not, the compiler saying why:
//   QUOR_TYPES_SHARING_A_NAME   two types of one list whose names are alike
//   QUOR_TYPE_WITHOUT_A_NAME    a type that has no plain name and was given none
//   QUOR_TYPE_NAMED_BADLY       a type given a name that cannot end a test's name

#include <vector>

#include "quor/harness/typed_test.hpp"

namespace quor_compile_check {

namespace first {
struct Tile {};
}  // namespace first
namespace second {
struct Tile {};
struct Tiles {};
}  // namespace second

}  // namespace quor_compile_check

template <>
inline constexpr std::string_view quor_harness::type_name<std::vector<int>> = "int_vector";
#ifdef QUOR_TYPE_NAMED_BADLY
template <>
inline constexpr std::string_view quor_harness::type_name<quor_compile_check::second::Tiles> =
    "two tiles";
#endif

namespace quor_compile_check::tiles {

QUOR_TYPED_TEST(are_named, first::Tile, second::Tiles, std::vector<int>, int, unsigned long) {
    return {};
}

#ifdef QUOR_TYPES_SHARING_A_NAME
QUOR_TYPED_TEST(share_a_name, first::Tile, second::Tile) {
    return {};
}
#endif

#ifdef QUOR_TYPE_WITHOUT_A_NAME
QUOR_TYPED_TEST(has_no_name, std::vector<float>) {
    return {};
}
#endif

}  // namespace quor_compile_check::tiles
