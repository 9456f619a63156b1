// The check of a registry entry's source position. That it holds for every registered test is
// shown by the suite's registry test, which sees every registry.

#include "quor/harness/source_position.hpp"

#include <gtest/gtest.h>

#include "quor/harness/testing/fixture_registry.hpp"

namespace {

using quor_harness::check_source_position;
using quor_harness::TestEntry;

// Builds the wrong positions tried below from a right one. The end line is set from the moved
// start line, so the copy stays on one line; `columns` moves both ends and `length` only the end.
// The sums are done in `long` so that -1 can be added to an unsigned position; an offset must not
// take a position below zero.
TestEntry shifted(const TestEntry& entry, long lines, long columns, long length = 0) {
    TestEntry copy = entry;
    copy.start_line = static_cast<std::size_t>(static_cast<long>(copy.start_line) + lines);
    copy.end_line = copy.start_line;
    copy.start_col = static_cast<std::size_t>(static_cast<long>(copy.start_col) + columns);
    copy.end_col = static_cast<std::size_t>(static_cast<long>(copy.end_col) + columns + length);
    return copy;
}

TEST(SourcePosition, FailsForAWrongPosition) {
    // fixture::passes: "TestOutcome passes() ..." in the fixture's source.
    const TestEntry& passes = *quor_harness_fixture::fixture_registry()[9];
    // The entry is fetched by index, so the name is asserted first: a reordered fixture registry
    // stops the test here. The unmoved position must pass too, or the refusals below would prove
    // nothing.
    ASSERT_EQ(passes.name, "fixture::passes");
    ASSERT_TRUE(check_source_position(passes, QUOR_SOURCE_ROOT));
    for (const TestEntry& wrong :
         {shifted(passes, 1, 0), shifted(passes, -1, 0), shifted(passes, 0, 1),
          shifted(passes, 0, -1), shifted(passes, 0, 0, 1), shifted(passes, 0, 0, -1),
          shifted(passes, 100000, 0)}) {
        EXPECT_FALSE(check_source_position(wrong, QUOR_SOURCE_ROOT))
            << wrong.start_line << ":" << wrong.start_col << "-" << wrong.end_col;
    }
    // `shifted` cannot build this case, as it keeps both lines equal.
    TestEntry two_lines = passes;
    ++two_lines.end_line;
    EXPECT_FALSE(check_source_position(two_lines, QUOR_SOURCE_ROOT));
}

TEST(SourcePosition, NeedsAWholeNameNotAPartOfALongerOne) {
    // "passes" also ends "must_fail_but_passes".
    const TestEntry& longer = *quor_harness_fixture::fixture_registry()[6];
    ASSERT_EQ(longer.name, "fixture::must_fail_but_passes");
    TestEntry inside = longer;
    inside.name = "fixture::passes";
    // "passes" has six characters and `end_col` is one past the name, so the span covers exactly
    // the tail of the longer name.
    inside.start_col = longer.end_col - 6;
    EXPECT_FALSE(check_source_position(inside, QUOR_SOURCE_ROOT));
}

TEST(SourcePosition, ExplainsAMissingOrAbsoluteSourcePath) {
    TestEntry entry = *quor_harness_fixture::fixture_registry()[9];
    // A relative path, so the error comes from reading the file and not from the form of the path.
    entry.source_path = "components/quor-harness/tests/no_such_file.cpp";
    const auto missing = check_source_position(entry, QUOR_SOURCE_ROOT);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("cannot read"), std::string::npos) << missing.error();
    entry.source_path = "/etc/hostname";
    const auto absolute = check_source_position(entry, QUOR_SOURCE_ROOT);
    ASSERT_FALSE(absolute);
    EXPECT_NE(absolute.error().find("is not relative"), std::string::npos) << absolute.error();
}

}  // namespace
