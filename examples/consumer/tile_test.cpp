// Checks that compare, checks that let the test go on, context for a failure, and a test that
// skips itself when the machine cannot run it.

#include <stdexcept>
#include <vector>

#include "quor/harness/registration.hpp"
#include "quor/runtime/assert.hpp"

namespace example::tiles {

struct Tile {
    int row;
    int column;
};

std::vector<Tile> tiles_of(int rows, int columns) {
    if (rows < 0 || columns < 0) {
        throw std::invalid_argument("a negative extent");
    }
    std::vector<Tile> tiles;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            tiles.push_back({row, column});
        }
    }
    return tiles;
}

// How many tile arrays this machine has; a real project would ask its driver.
int tile_arrays() {
    return 0;
}

QUOR_TEST(tiles_cover_the_grid) {
    const std::vector<Tile> tiles = tiles_of(3, 4);
    QUOR_ASSERT_EQ(tiles.size(), 12u);
    for (const Tile& tile : tiles) {
        // Shown under the message of any check below that fails.
        QUOR_CONTEXT("tile ({}, {})", tile.row, tile.column);
        QUOR_EXPECT_GE(tile.row, 0);
        QUOR_EXPECT_LT(tile.row, 3);
        QUOR_EXPECT_LE(tile.column, 3, "columns of row {}", tile.row);
        QUOR_EXPECT_GT(tile.row * 4 + tile.column + 1, 0);
        QUOR_EXPECT_NE(tile.column, 4);
    }
    QUOR_EXPECT_NEAR(static_cast<double>(tiles.size()) / 4.0, 3.0, 1e-12);
    QUOR_EXPECT_THROWS(tiles_of(-1, 2), std::invalid_argument);
    QUOR_EXPECT_NO_THROW(tiles_of(0, 0));
    return {};
}

QUOR_TEST(runs_on_the_tile_array) {
    if (tile_arrays() == 0) {
        QUOR_SKIP("no tile array on this machine");
    }
    return {};
}

}  // namespace example::tiles
