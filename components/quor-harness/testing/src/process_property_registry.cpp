#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "quor/harness/property.hpp"
#include "quor/harness/registered_tests.hpp"
#include "quor/harness/testing/property_registry.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/print.hpp"

namespace quor_harness_process_property {
namespace {

namespace gen = quor_harness::gen;

// A tile index that the code under test mishandles in its own way: it crashes on 13, exits on 5
// and never returns on 7.
void place_tile(int index) {
    if (index == 13) {
        ::raise(SIGSEGV);
    }
    if (index == 5) {
        std::exit(3);
    }
    while (index == 7) {
        ::pause();
    }
}

// Crashes on any value that comes twice.
void index_tiles(const std::vector<int>& tiles) {
    const std::set<int> distinct(tiles.begin(), tiles.end());
    if (distinct.size() != tiles.size()) {
        ::raise(SIGSEGV);
    }
}

}  // namespace

namespace property {

const auto tile_indices = gen::integers(0, 20);
const auto tile_lists = gen::vectors(gen::integers(0, 100), 0, 20);

constexpr quor_harness::PropertyOptions in_processes{.isolate_cases = true,
                                                     .case_time_limit = std::chrono::seconds(2)};

QUOR_PROPERTY_WITH(crashes_on_one_value, in_processes, tile_indices)(int index) {
    if (index != 5 && index != 7) {
        place_tile(index);
    }
    return {};
}

QUOR_PROPERTY_WITH(exits_on_one_value, in_processes, tile_indices)(int index) {
    if (index != 13 && index != 7) {
        place_tile(index);
    }
    return {};
}

QUOR_PROPERTY_WITH(loops_on_one_value, in_processes, tile_indices)(int index) {
    if (index != 13 && index != 5) {
        place_tile(index);
    }
    return {};
}

QUOR_PROPERTY_WITH(crashes_on_a_repeated_value, in_processes, tile_lists)
(std::vector<int> tiles) {
    index_tiles(tiles);
    return {};
}

// Checks that fail as in a test's own thread: shrunk, its output kept.
QUOR_PROPERTY_WITH(fails_a_check_in_its_process, in_processes, tile_indices)(int index) {
    quor_runtime::print_stdout(fmt::format("placing tile {}\n", index));
    QUOR_ASSERT_LT(index, 10);
    return {};
}

}  // namespace property

quor_harness::Registry process_property_registry() {
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_harness_process_property");
    return tests;
}

}  // namespace quor_harness_process_property
