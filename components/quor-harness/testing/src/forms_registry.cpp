#include "quor/harness/testing/forms_registry.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quor/harness/fixture.hpp"
#include "quor/harness/registered_tests.hpp"
#include "quor/harness/shared_value.hpp"
#include "quor/harness/test_cases.hpp"
#include "quor/harness/typed_test.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/print.hpp"

namespace quor_harness_forms {

using quor_runtime::print_stdout;
using quor_runtime::Result;

// ---- Fixtures: each test's own, its members in reach, its steps in order.

struct TileMap {
    TileMap() { print_stdout("constructed\n"); }
    ~TileMap() { print_stdout("destroyed\n"); }
    TileMap(const TileMap&) = delete;
    TileMap& operator=(const TileMap&) = delete;

    std::vector<int> tiles{1, 2, 3};
};

// A set-up and a tear-down that say they ran and fail when asked.
struct SteppedTileMap : TileMap {
    Result<void> set_up() {
        print_stdout("set up\n");
        if (fail_set_up) {
            return quor_runtime::fail_with("no tile array");
        }
        return {};
    }
    Result<void> tear_down() {
        print_stdout("torn down\n");
        if (fail_tear_down) {
            return quor_runtime::fail_with("{} tiles still mapped", tiles.size());
        }
        return {};
    }

    bool fail_set_up = false;
    bool fail_tear_down = false;
};

struct FailingSetUp : SteppedTileMap {
    FailingSetUp() { fail_set_up = true; }
};

struct FailingTearDown : SteppedTileMap {
    FailingTearDown() { fail_tear_down = true; }
};

struct ThrowingConstructor : TileMap {
    ThrowingConstructor() { throw std::runtime_error("the tile map file is missing"); }
};

struct AssertingSetUp : TileMap {
    void set_up() { QUOR_ASSERT_EQ(tiles.size(), 4U); }
};

struct ThrowingTearDown : TileMap {
    void tear_down() { throw std::runtime_error("the tile map is locked"); }
};

namespace fixtures {

QUOR_TEST_F(TileMap, adds_to_its_own_tiles) {
    tiles.push_back(4);
    QUOR_ASSERT_EQ(tiles.size(), 4U);
    print_stdout("body\n");
    return {};
}

QUOR_TEST_F(TileMap, adds_to_its_own_tiles_too) {
    tiles.push_back(5);
    QUOR_ASSERT_EQ(tiles.size(), 4U);
    return {};
}

QUOR_TEST_F(SteppedTileMap, steps_in_order) {
    print_stdout("body\n");
    return {};
}

QUOR_TEST_F(SteppedTileMap, body_fails_and_tears_down) {
    print_stdout("body\n");
    QUOR_ASSERT(tiles.empty());
    return {};
}

QUOR_TEST_F(FailingSetUp, set_up_returns_an_error) {
    print_stdout("body\n");
    return {};
}

QUOR_TEST_F(ThrowingConstructor, constructor_throws) {
    print_stdout("body\n");
    return {};
}

QUOR_TEST_F(AssertingSetUp, set_up_asserts) {
    print_stdout("body\n");
    return {};
}

QUOR_TEST_F(FailingTearDown, tear_down_returns_an_error) {
    print_stdout("body\n");
    return {};
}

QUOR_TEST_F(FailingTearDown, tear_down_fails_after_the_body) {
    return quor_runtime::fail_with("the body's tile is wrong");
}

QUOR_TEST_F(ThrowingTearDown, tear_down_throws) {
    return {};
}

QUOR_TEST_F(ThrowingTearDown, tear_down_throws_after_the_body) {
    QUOR_ASSERT_EQ(tiles.size(), 0U);
    return {};
}

}  // namespace fixtures

// ---- Tables: each row a test, named by its label, in byte-wise order of the names.

struct TileCount {
    std::string_view label;
    int rows;
    int columns;
    int tiles;
};

constexpr TileCount tile_counts[] = {
    {"two_by_two", 2, 2, 4},
    {"wrong", 2, 3, 7},
    {"three-by-two.v2", 3, 2, 6},
};

struct NamedRow {
    std::string label;
    std::string text;
};

const std::vector<NamedRow> named_rows = {{"upper", "TILE"}, {"lower", "tile"}};

namespace tables {

QUOR_TEST_CASES(counts_tiles, tile_counts) {
    print_stdout(row.label);
    print_stdout("\n");
    QUOR_ASSERT_EQ(row.rows * row.columns, row.tiles);
    return {};
}

QUOR_TEST_CASES(reads_text_rows, named_rows) {
    if (row.text.size() != 4) {
        return quor_runtime::fail_with("the row {} has {} bytes", row.label, row.text.size());
    }
    return {};
}

}  // namespace tables

// ---- Typed tests: a test per type, named by the type's name.

struct Tile {
    int id = 0;
};

}  // namespace quor_harness_forms

template <>
inline constexpr std::string_view quor_harness::type_name<std::array<int, 2>> = "int_pair";

namespace quor_harness_forms {

using element_types = quor_harness::Types<float, double>;

namespace typed {

QUOR_TYPED_TEST(holds_a_thousand, signed char, std::int32_t, unsigned long, float) {
    QUOR_ASSERT(std::numeric_limits<TestType>::max() >= 1000);
    return {};
}

QUOR_TYPED_TEST(value_initialises_to_zero, element_types) {
    QUOR_ASSERT_EQ(TestType{}, TestType{0});
    return {};
}

QUOR_TYPED_TEST(copies, Tile, std::array<int, 2>) {
    const TestType original{};
    const TestType copy = original;
    (void)copy;
    return {};
}

}  // namespace typed

// ---- A shared value: built once, by the first test that asks, for every test that asks; a
// value whose build fails fails every test that asks for it, alike, and one whose build skips
// skips them.

std::atomic<int> tile_array_builds{0};

Result<std::vector<int>> open_tile_array() {
    ++tile_array_builds;
    print_stdout("building the tile array\n");
    return std::vector<int>{7, 8, 9};
}

Result<std::vector<int>> open_missing_device() {
    print_stdout("looking for the device\n");
    return quor_runtime::fail_with("no device at {}", "/dev/tile0");
}

Result<std::vector<int>> open_accelerator() {
    QUOR_SKIP("no accelerator on this machine");
}

constinit quor_harness::SharedValue<std::vector<int>> tile_array{&open_tile_array};
constinit quor_harness::SharedValue<std::vector<int>> accelerator{&open_accelerator};
constinit quor_harness::SharedValue<std::vector<int>> missing_device{&open_missing_device};

struct Reader {
    std::string_view label;
};

constexpr Reader readers[] = {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}};

namespace shared {

QUOR_TEST_CASES(reads_the_tile_array, readers) {
    QUOR_ASSERT_EQ(tile_array.get().size(), 3U);
    QUOR_ASSERT_EQ(tile_array_builds.load(), 1);
    return {};
}

QUOR_TEST_CASES(reads_the_missing_device, readers) {
    QUOR_ASSERT_EQ(missing_device.get().size(), 3U);
    return {};
}

// A build that skips skips every test that asks for the value.
QUOR_TEST_CASES(uses_the_accelerator, readers) {
    QUOR_ASSERT_EQ(accelerator.get().size(), 3U);
    return {};
}

}  // namespace shared

// ---- A fixture whose steps only its tests reach: called as public ones are, and a check that
// fails in its tear-down fails the test.

class LeakyTileMap : public TileMap {
protected:
    void set_up() {
        print_stdout("opened\n");
        open = true;
    }
    void tear_down() {
        print_stdout("torn down\n");
        QUOR_EXPECT(!open, "the tile map file is still open");
    }

    bool open = false;
};

namespace fixtures {

QUOR_TEST_F(LeakyTileMap, protected_steps_run) {
    print_stdout("body\n");
    open = false;
    return {};
}

QUOR_TEST_F(LeakyTileMap, protected_tear_down_fails_the_test) {
    return {};
}

}  // namespace fixtures

quor_harness::Registry forms_registry() {
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_harness_forms");
    return tests;
}

}  // namespace quor_harness_forms
