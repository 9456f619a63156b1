// The usage text, and the repair of captured output that is not valid UTF-8.

#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "report/utf8_repair.hpp"

namespace {

using quor_harness::replace_invalid_utf8;

// Reduces the usage text to the option column, so that a test can compare names and order without
// the descriptions. Lines that match neither indentation, such as headings and wrapped
// descriptions, are dropped.
std::vector<std::string> option_rows(const std::string& usage) {
    std::istringstream lines(usage);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("    -")) {
            // The search starts past the indentation, which would otherwise match as the two-space
            // gap that ends the column. Single spaces stay, as in "-Z unstable-options", and a row
            // without a gap is kept whole, since find then gives npos.
            rows.push_back(line.substr(0, line.find("  ", 4)));
        } else if (line.starts_with("        --")) {
            rows.push_back(line.substr(0, line.find("  ", 10)));
        }
    }
    return rows;
}

TEST(Usage, ListsEveryOptionInOrderAndTheHelpText) {
    const auto result = quor_harness_testing::run_in_process(
        quor_harness_fixture::fixture_registry(), {.arguments = {"--test-threads", "0", "--help"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("Usage: fixture [OPTIONS] [FILTERS...]\n\nOptions:\n"));
    // The whole vector is compared, so an added, missing or moved option fails here, as does a
    // changed value placeholder.
    EXPECT_EQ(option_rows(result.out),
              (std::vector<std::string>{"        --include-ignored",
                                        "        --ignored",
                                        "        --force-run-in-process",
                                        "        --exclude-must-fail",
                                        "        --test",
                                        "        --bench",
                                        "        --list",
                                        "        --fail-fast",
                                        "    -h, --help",
                                        "        --logfile PATH",
                                        "        --no-capture",
                                        "        --test-threads n_threads",
                                        "        --skip FILTER",
                                        "    -q, --quiet",
                                        "        --exact",
                                        "        --color auto|always|never",
                                        "        --format pretty|terse|json|junit",
                                        "        --show-output",
                                        "    -Z unstable-options",
                                        "        --report-time",
                                        "        --ensure-time",
                                        "        --shuffle",
                                        "        --shuffle-seed SEED"}));
    EXPECT_EQ(result.out.find("nocapture"), std::string::npos);
    // Each fragment is searched for on its own, so their order in the help text is not checked.
    for (const char* point : {"A FILTER is matched against the full name", "--test-threads 1",
                              "alphabetical order", "unless they are shuffled", "captured",
                              "--include-ignored or --ignored", "- must fail"}) {
        EXPECT_NE(result.out.find(point), std::string::npos) << point;
    }
}

struct Repair {
    std::string bytes;
    std::string shown;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing parameter as hex, which
// keeps invalid bytes out of the test's own output: "a\x80z" prints as 61807A. The cast keeps
// bytes from 0x80 up from being formatted as negative numbers where char is signed.
void PrintTo(const Repair& c, std::ostream* os) {
    for (const char byte : c.bytes) {
        *os << fmt::format("{:02X}", static_cast<unsigned char>(byte));
    }
}

class Utf8Repair : public testing::TestWithParam<Repair> {};

// A truncated but so far valid prefix counts as one sequence: E2 82 before "z" gives one
// replacement and keeps the "z". In ED A0 80, A0 cannot follow ED, so each of the three bytes is
// replaced separately.
TEST_P(Utf8Repair, ReplacesEachMaximalInvalidSequence) {
    EXPECT_EQ(replace_invalid_utf8(GetParam().bytes), GetParam().shown);
}

// U+FFFD in UTF-8. As a macro it joins neighbouring literals at compile time, as in "a" R "z",
// which a constant could not do.
#define R "\xEF\xBF\xBD"

// The inputs that are already valid, with sequences of one to four bytes, must come back
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Utf8Repair, Utf8Repair,
    testing::Values(Repair{"", ""}, Repair{"plain ascii\n", "plain ascii\n"},
                    Repair{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                           "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
                    Repair{"\xFF\xFE", R R}, Repair{"a\x80z", "a" R "z"},
                    Repair{"\xE2\x82z", R "z"},  // truncated three-byte sequence: one replacement
                    Repair{"\xE2\x82", R},       // ... at the very end
                    Repair{"\xF0\x9F\x98", R},
                    Repair{"\xC0\xAF", R R},              // overlong lead bytes are never valid
                    Repair{"\xE0\x80\xAF", R R R},        // overlong three-byte form
                    Repair{"\xED\xA0\x80", R R R},        // surrogate
                    Repair{"\xF4\x90\x80\x80", R R R R},  // beyond U+10FFFF
                    Repair{"\xC3\xA9\xC3", "\xC3\xA9" R}));

#undef R

}  // namespace
