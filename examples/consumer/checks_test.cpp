// Checks beyond comparisons: floats by ULPs, matchers, an exception's message, a statement that
// must end its process, a test's own folder, and a test that runs alone.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quor/harness/death.hpp"
#include "quor/harness/matchers.hpp"
#include "quor/harness/registration.hpp"
#include "quor/harness/temp_dir.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/float_eq.hpp"

namespace example::checks {

namespace matchers = quor_harness::matchers;

// Extraction skips any run of white space, so repeated or leading blanks give no empty words, and
// an empty text gives an empty list.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream stream{std::string(text)};
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

quor_runtime::Result<int> parse_count(std::string_view text) {
    // Checking for digits first turns a sign, a blank or a letter into an error value, where
    // std::stoi would throw or stop reading early.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return quor_runtime::fail_with("not a count: " + std::string(text));
    }
    return std::stoi(std::string(text));
}

// Valid cells are 0 to 11, so 12 is the first index past the end.
int checked_cell(int index) {
    if (index < 0 || index >= 12) {
        throw std::out_of_range("cell " + std::to_string(index) + " is outside the grid");
    }
    return index;
}

// A broken invariant ends the program, as an assert would.
void require_sorted(const std::vector<int>& values) {
    // Starting at 1 gives each value a predecessor, so lists of no or one value pass, as do equal
    // neighbours. For {1, 3, 2} the check fails at 2, because 3 > 2.
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i - 1] > values[i]) {
            std::fprintf(stderr, "values out of order at %zu\n", i);
            std::abort();
        }
    }
}

QUOR_TEST(tenths_add_up_within_ulps) {
    // In doubles 0.1 + 0.2 is one representable step above 0.3, so a plain == would fail here.
    QUOR_ASSERT_DOUBLE_EQ(0.1 + 0.2, 0.3);
    QUOR_ASSERT_FLOAT_EQ(0.1F * 3, 0.3F);
    return {};
}

QUOR_TEST(words_match) {
    const std::vector<std::string> words = words_of("tile map of the grid");
    QUOR_ASSERT_THAT(words, matchers::size_is(5));
    QUOR_ASSERT_THAT(words, matchers::elements_are("tile", "map", matchers::starts_with("o"),
                                                   matchers::any_of("the", "a"), "grid"));
    // One word of exactly four letters is enough, and both "tile" and "grid" qualify.
    QUOR_EXPECT_THAT(words, matchers::contains(matchers::matches_regex("[a-z]{4}")));
    QUOR_EXPECT_THAT(parse_count("12"), matchers::is_ok(matchers::gt(10)));
    QUOR_EXPECT_THAT(parse_count("twelve"), matchers::is_error());
    QUOR_EXPECT_THAT(std::optional<int>(3), matchers::has_value(3));
    return {};
}

QUOR_TEST(a_cell_outside_throws_with_its_index) {
    QUOR_ASSERT_THROWS_WITH(checked_cell(12), std::out_of_range, matchers::has_substr("cell 12"));
    return {};
}

QUOR_TEST(unsorted_values_end_the_program) {
    // Three different endings are covered: an abort after a message, an exit with status 3 and no
    // output, and a signal that a process cannot catch.
    QUOR_ASSERT_DEATH(require_sorted({1, 3, 2}), "out of order at 2");
    QUOR_ASSERT_EXIT(std::exit(3), quor_harness::exited_with(3), matchers::is_empty());
    QUOR_EXPECT_EXIT(std::raise(SIGKILL), quor_harness::killed_by(SIGKILL), "");
    return {};
}

QUOR_TEST(writes_its_grid_in_its_folder) {
    const std::filesystem::path grid = quor_harness::temp_dir() / "grid.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its size is read. Five characters and the newline make 6 bytes.
    std::ofstream(grid) << "1 2 3\n";
    QUOR_ASSERT_EQ(std::filesystem::file_size(grid), 6U);
    return {};
}

// Code written for a serial runner: the one cache of the process.
int* cache = nullptr;

// The pointer belongs to the whole process, so a test running alongside could change it between
// the assignment and the check. Setting it back to null leaves nothing behind for later tests.
QUOR_TEST_WITH(resets_the_process_wide_cache, .exclusive = true) {
    static int cells = 12;
    cache = &cells;
    QUOR_ASSERT_EQ(*cache, 12);
    cache = nullptr;
    return {};
}

}  // namespace example::checks
