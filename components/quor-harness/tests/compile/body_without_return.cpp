// A file of tests of every form that CTest compiles, with -Wno-return-type, as it is, where it must
// compile (bodies that return on every path, or end in a throw or a skip), and with
// QUOR_BODIES_FLOW_OFF defined, where it must not: it then holds a body of each form that can flow
// off its end (QUOR_TEST, QUOR_TEST_WITH, QUOR_TEST_F, QUOR_TEST_CASES, QUOR_TYPED_TEST,
// QUOR_PROPERTY, QUOR_PROPERTY_WITH, in this order), each of which the compiler names at its
// closing brace.

#include <stdexcept>
#include <string_view>

#include "quor/harness/fixture.hpp"
#include "quor/harness/generators.hpp"
#include "quor/harness/property.hpp"
#include "quor/harness/test_cases.hpp"
#include "quor/harness/typed_test.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/error.hpp"

namespace quor_compile_check {

int tile_count();

struct TileMap {
    int tiles = 0;
};

struct Shape {
    std::string_view label;
    int tiles;
};
inline constexpr Shape shapes[] = {{"square", 4}};

inline constexpr quor_harness::PropertyOptions few_cases{.cases = 3};

}  // namespace quor_compile_check

namespace quor_compile_check::tiles {

QUOR_TEST(returns) {
    if (tile_count() > 4) {
        return quor_runtime::fail_with("too many tiles");
    }
    return {};
}

QUOR_TEST(ends_in_a_throw) {
    if (tile_count() > 4) {
        return {};
    }
    throw std::runtime_error("no tiles");
}

QUOR_TEST(ends_in_a_skip) {
    if (tile_count() > 4) {
        return {};
    }
    QUOR_SKIP("no tile array");
}

QUOR_TEST_F(TileMap, fixture_returns) {
    return {};
}

QUOR_TEST_CASES(table_returns, shapes) {
    QUOR_ASSERT_EQ(row.tiles, 4);
    return {};
}

QUOR_TYPED_TEST(typed_returns, int, long) {
    if (tile_count() > 4) {
        return {};
    }
    QUOR_SKIP("no tile array of {} bytes", sizeof(TestType));
}

QUOR_PROPERTY(property_returns, quor_harness::gen::integers(0, 9))(int tiles) {
    QUOR_ASSERT_LT(tiles, 10);
    return {};
}

#ifdef QUOR_BODIES_FLOW_OFF

QUOR_TEST(flows_off) {
    if (tile_count() > 4) {
        return {};
    }
}

QUOR_TEST_WITH(flows_off_with_a_kind, .kind = quor_harness::TestKind::Integration) {
    QUOR_EXPECT_EQ(tile_count(), 4);
}

QUOR_TEST_F(TileMap, flows_off_a_fixture) {
    if (tiles == tile_count()) {
        return {};
    }
}

QUOR_TEST_CASES(flows_off_a_row, shapes) {
    if (row.tiles == tile_count()) {
        return {};
    }
}

QUOR_TYPED_TEST(flows_off_a_type, int, long) {
    if (static_cast<TestType>(tile_count()) > 4) {
        return {};
    }
}

QUOR_PROPERTY(flows_off_a_case, quor_harness::gen::integers(0, 9))(int tiles) {
    if (tiles == tile_count()) {
        return {};
    }
}

QUOR_PROPERTY_WITH(flows_off_few_cases, few_cases, quor_harness::gen::integers(0, 9))(int tiles) {
    QUOR_EXPECT_LT(tiles, tile_count());
}

#endif

}  // namespace quor_compile_check::tiles
