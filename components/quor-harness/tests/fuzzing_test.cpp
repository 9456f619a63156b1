// The fuzzing fixtures fuzzed (QUOR_PROPERTY_FUZZ) in the program built for fuzzing: each fault
// found, shrunk, reported and saved as the input that the ordinary build replays
// (tests/inputs, fuzz_input_test.cpp); a crash and a hang reported alike; a property that holds
// fuzzed for its time. Each fault is found in well under a second of CPU; the limit of 60 only
// keeps a slow machine from failing.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "property/input_files.hpp"
#include "quor/harness/testing/process_run.hpp"

namespace {

namespace fs = std::filesystem;

const std::string inputs = std::string(QUOR_SOURCE_ROOT) + "/components/quor-harness/tests/inputs";
const std::string program = QUOR_HARNESS_FUZZING_FIXTURE;

// A folder of the test's own, emptied.
class Folder {
public:
    explicit Folder(const std::string& name)
        : path_(fs::temp_directory_path() / ("quor-fuzzing-test-" + name)) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    [[nodiscard]] std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

quor_harness_testing::ProcessResult run_fixture(const std::string& name,
                                                std::map<std::string, std::string> variables) {
    return quor_harness_testing::run_process(
        {.program = program, .arguments = {"--exact", name}, .environment = std::move(variables)});
}

// The failure section of the one property's report.
std::string failure_of(const std::string& name, const std::string& out) {
    const std::string head = "---- " + name + " stdout ----\n";
    const auto begin = out.find(head);
    if (begin == std::string::npos) {
        return {};
    }
    const auto end = out.find("\n\n", begin);
    return out.substr(begin + head.size(), end - begin - head.size() + 1);
}

struct Found {
    std::string property;
    std::string inputs_and_failure;  // the report's lines between its first and its replay line
};

TEST(Fuzzing, EachFaultIsFoundShrunkSavedAndReplayed) {
    for (const Found& row : {
             Found{"payload_starts_within_the_file",
                   "input 1: Header{magic: 0x5eed1e55, version: 0, length: 0}\n"
                   "assertion failed: payload_offset(header) <= header.length\n"},
             Found{"records_keep_their_count",
                   "input 1: Record{tag: \"QTIL\", count: 256}\n"
                   "assertion `left == right` failed\n"
                   "  left: 0\n"
                   " right: 256\n"},
             Found{"crashes_on_one_kind",
                   "input 1: 49374\nprocess ended by signal 4 (Illegal instruction)\n"},
             Found{"hangs_on_one_kind", "input 1: 2981\nprocess killed after 1000 ms\n"},
         }) {
        SCOPED_TRACE(row.property);
        const Folder corpus(row.property);
        const std::string name = "fuzzing::" + row.property;
        const auto fuzzed = run_fixture(
            name, {{"QUOR_PROPERTY_FUZZ", "60"}, {"QUOR_PROPERTY_CORPUS", corpus.path()}});
        EXPECT_EQ(fuzzed.status, 101);
        const std::string report = failure_of(name, fuzzed.out);
        EXPECT_TRUE(report.starts_with("property failed on an input found by fuzzing, after "))
            << fuzzed.out;
        const auto replay_at = report.find("replay: ");
        ASSERT_NE(replay_at, std::string::npos) << report;
        const auto first_line_end = report.find('\n');
        EXPECT_EQ(report.substr(first_line_end + 1, replay_at - first_line_end - 1),
                  row.inputs_and_failure);

        // The replay line, run as printed: its variables, the program and the name. A case that
        // ends its process is run again in one of its own.
        const std::string replay = report.substr(replay_at);
        std::map<std::string, std::string> variables;
        std::string rest = replay.substr(std::string("replay: ").size());
        while (rest.find('=') < rest.find(' ')) {
            const auto equals = rest.find('=');
            const auto space = rest.find(' ');
            variables[rest.substr(0, equals)] = rest.substr(equals + 1, space - equals - 1);
            rest = rest.substr(space + 1);
        }
        EXPECT_EQ(rest, program + " --exact " + name + "\n");
        const bool ends_its_process = row.property.find("_on_one_kind") != std::string::npos;
        EXPECT_EQ(variables.size(), ends_its_process ? 2U : 1U);
        EXPECT_EQ(variables.contains("QUOR_TEST_ISOLATE"), ends_its_process);

        // The input saved, in the corpus's folder, as the ordinary build replays it.
        const std::string saved = variables["QUOR_PROPERTY_INPUT"];
        EXPECT_TRUE(saved.starts_with(corpus.path() + "/fuzzing__" + row.property + "-failing-"));
        const auto bytes = quor_harness::read_whole_file(saved);
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(fs::is_directory(corpus.path() + "/fuzzing__" + row.property));
        if (fs::exists(inputs + "/" + row.property)) {
            EXPECT_EQ(*bytes, *quor_harness::read_whole_file(inputs + "/" + row.property));
        }
        const auto replayed = run_fixture(name, variables);
        EXPECT_EQ(replayed.status, 101);
        EXPECT_EQ(failure_of(name, replayed.out), "property failed on the input in " + saved
                                                      + ", after 0 shrink steps\n"
                                                      + row.inputs_and_failure + replay);
    }
}

// A property that holds is fuzzed for its time and passes; its corpus is kept where asked, and
// left nowhere else.
TEST(Fuzzing, APropertyThatHoldsPassesAndKeepsItsCorpusWhereAsked) {
    const Folder corpus("corpus");
    const Folder temporary("temporary");
    const std::string name = "fuzzing::reversing_twice_restores";
    for (int run = 0; run < 2; ++run) {
        const auto kept = run_fixture(name, {{"QUOR_PROPERTY_FUZZ", "1"},
                                             {"QUOR_PROPERTY_CORPUS", corpus.path()},
                                             {"TMPDIR", temporary.path()}});
        EXPECT_EQ(kept.status, 0) << kept.out << kept.err;
    }
    const std::string folder = corpus.path() + "/fuzzing__reversing_twice_restores";
    std::size_t seeds = 0;
    std::size_t found = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (entry.path().filename().string().starts_with("seed-") ? seeds : found) += 1;
    }
    EXPECT_GT(seeds, 50U);  // of the property's 100 drawn cases, the distinct ones
    EXPECT_GT(found, 0U);

    const auto dropped =
        run_fixture(name, {{"QUOR_PROPERTY_FUZZ", "1"}, {"TMPDIR", temporary.path()}});
    EXPECT_EQ(dropped.status, 0) << dropped.out << dropped.err;
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

}  // namespace
