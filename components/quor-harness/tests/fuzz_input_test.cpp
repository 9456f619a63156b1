// A property's case as bytes, and the inputs that fuzzing saves replayed by an ordinary build:
// tests/inputs holds the inputs that the fuzzing build found and shrank for the fuzzing
// fixtures (fuzzing_test.cpp checks that it still saves the same bytes).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "property/choice_bytes.hpp"
#include "quor/harness/generators.hpp"
#include "quor/harness/testing/process_run.hpp"

namespace {

namespace gen = quor_harness::gen;

const std::string inputs = std::string(QUOR_SOURCE_ROOT) + "/components/quor-harness/tests/inputs";

quor_harness_testing::ProcessResult run_fixture(std::vector<std::string> arguments,
                                                std::map<std::string, std::string> variables,
                                                std::string working_directory = {}) {
    return quor_harness_testing::run_process({.program = QUOR_HARNESS_FUZZ_FIXTURE,
                                              .arguments = std::move(arguments),
                                              .environment = std::move(variables),
                                              .working_directory = std::move(working_directory)});
}

std::vector<unsigned char> bytes(std::initializer_list<int> values) {
    std::vector<unsigned char> result;
    for (const int value : values) {
        result.push_back(static_cast<unsigned char>(value));
    }
    return result;
}

TEST(ChoiceBytes, EachChoiceTakesTheBytesOfItsBound) {
    struct Row {
        std::uint64_t bound;
        std::size_t width;
    };
    for (const Row row :
         {Row{0, 0}, Row{1, 1}, Row{255, 1}, Row{256, 2}, Row{65535, 2}, Row{65536, 3},
          Row{0xffffffff, 4}, Row{0x100000000, 5}, Row{~std::uint64_t{0}, 8}}) {
        SCOPED_TRACE(row.bound);
        EXPECT_EQ(quor_harness::byte_width(row.bound), row.width);
    }
}

TEST(ChoiceBytes, ReadsLittleEndianModuloTheBoundAndZerosPastTheEnd) {
    const auto input = bytes({0x55, 0x1e, 0xed, 0x5e, 7, 0x34, 0x12, 0xff, 0xff});
    quor_harness::ChoicesFromBytes reader(input);
    EXPECT_EQ(reader.choice(0xffffffff), 0x5eed1e55U);
    EXPECT_EQ(reader.choice(0), 0U);  // no byte read
    EXPECT_EQ(reader.choice(4), 2U);  // 7 mod 5
    EXPECT_EQ(reader.choice(0xffff), 0x1234U);
    EXPECT_EQ(reader.choice(0x100000000), 0xffffU);  // five bytes, three of them past the end
    EXPECT_EQ(reader.choice(1), 0U);
}

// Any generator's case, written as bytes, reads back as the same case: fixed choices take no
// byte, and the zeros at the end are left out.
TEST(ChoiceBytes, ACaseWrittenAsBytesReadsBackTheSame) {
    const auto generator =
        gen::tuples(gen::integers(-1000, 1000), gen::integers<std::uint32_t>(),
                    gen::vectors(gen::integers<std::uint8_t>(), 0, 5), gen::booleans());
    quor_runtime::CaseGenerator random(7);
    gen::FreshDraws draws(random);
    for (int number = 0; number < 200; ++number) {
        gen::ChoiceTrace drawn;
        gen::Source fresh(draws, drawn);
        const auto value = generator.draw(fresh);

        quor_harness::ChoicesToBytes writer(drawn.values);
        gen::ChoiceTrace written;
        gen::Source writing(writer, written);
        EXPECT_EQ(generator.draw(writing), value);
        const std::string text = writer.bytes();
        EXPECT_TRUE(text.empty() || text.back() != '\0');

        const std::vector<unsigned char> input(text.begin(), text.end());
        quor_harness::ChoicesFromBytes reader(input);
        gen::ChoiceTrace read;
        gen::Source reading(reader, read);
        EXPECT_EQ(generator.draw(reading), value);
        EXPECT_EQ(read.values, written.values);
    }
}

struct SavedInput {
    std::string property;
    std::string report;
};

TEST(FuzzInput, EachSavedInputReplaysItsFailure) {
    for (const SavedInput& row : {
             SavedInput{"payload_starts_within_the_file",
                        "input 1: Header{magic: 0x5eed1e55, version: 0, length: 0}\n"
                        "assertion failed: payload_offset(header) <= header.length\n"},
             SavedInput{"records_keep_their_count",
                        "input 1: Record{tag: \"QTIL\", count: 256}\n"
                        "assertion `left == right` failed\n"
                        "  left: 0\n"
                        " right: 256\n"},
         }) {
        SCOPED_TRACE(row.property);
        const std::string name = "fuzzing::" + row.property;
        const auto result =
            run_fixture({"--exact", name}, {{"QUOR_PROPERTY_INPUT", row.property}}, inputs);
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.err, "");
        const std::string expected =
            "---- " + name + " stdout ----\nproperty failed on the input in " + row.property
            + ", after 0 shrink steps\n" + row.report + "replay: QUOR_PROPERTY_INPUT="
            + row.property + " " + QUOR_HARNESS_FUZZ_FIXTURE + " --exact " + name + "\n";
        EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
    }
}

// An input whose case passes is run first, then the property's drawn cases.
TEST(FuzzInput, AnInputThatPassesIsFollowedByTheDrawnCases) {
    const auto folder = std::filesystem::temp_directory_path() / "quor-fuzz-input-test";
    std::filesystem::create_directories(folder);
    const std::string passing = (folder / "passing").string();
    std::ofstream(passing, std::ios::binary) << std::string("\x01\x31", 2);
    const auto result = run_fixture({"--exact", "fuzzing::records_keep_their_count"},
                                    {{"QUOR_PROPERTY_INPUT", passing}});
    EXPECT_EQ(result.status, 0) << result.out;
    std::filesystem::remove_all(folder);
}

struct Refused {
    std::map<std::string, std::string> variables;
    std::string message;
};

TEST(FuzzInput, SettingsThatCannotHoldAreRefusedAtStart) {
    for (const Refused& row : {
             Refused{{{"QUOR_PROPERTY_FUZZ", "10"}},
                     "QUOR_PROPERTY_FUZZ is set, but this program is not built for fuzzing: build "
                     "its tests with clang++ and link quor::harness_fuzz (the README's \"Fuzzing a "
                     "property\")"},
             Refused{{{"QUOR_PROPERTY_FUZZ", "0"}},
                     "QUOR_PROPERTY_FUZZ is \"0\", but it should be a positive number of seconds"},
             Refused{{{"QUOR_PROPERTY_INPUT", inputs + "/missing"}},
                     "QUOR_PROPERTY_INPUT is \"" + inputs
                         + "/missing\", but the file cannot be read: No such file or directory"},
             Refused{{{"QUOR_PROPERTY_INPUT", inputs + "/records_keep_their_count"},
                      {"QUOR_PROPERTY_CASE", "3"}},
                     "QUOR_PROPERTY_CASE and QUOR_PROPERTY_INPUT each name the case to run "
                     "first: set one"},
         }) {
        SCOPED_TRACE(row.message);
        const auto result =
            run_fixture({"--exact", "fuzzing::records_keep_their_count"}, row.variables);
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "error: " + row.message + "\n");
    }
}

}  // namespace
