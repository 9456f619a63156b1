// The XML output file that a test runner names: the junit report written whole to a file, or
// not at all, whatever the console's format.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "junit_reader.hpp"
#include "junit_support.hpp"
#include "quor/harness/testing/fault_registry.hpp"
#include "quor/harness/testing/fixtures.hpp"

namespace {

using junit_testing::assertion_text;
using junit_testing::expect_read;
using junit_testing::JunitSchema;
using junit_testing::masked;
using junit_testing::masked_document;
using junit_testing::read_by_junitparser;
using quor_harness_testing::run_fixture;

// The junit report of the run, beside the console's report, written by the fixture as a process.
class XmlOutputFile : public JunitSchema {
protected:
    void SetUp() override {
        JunitSchema::SetUp();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quor-harness-xml-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(directory_);
        JunitSchema::TearDown();
    }

    static std::string contents(const std::filesystem::path& path) {
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // The names in the directory, sorted: temporary files left behind show here.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
            names.push_back(entry.path().filename().string());
        }
        std::ranges::sort(names);
        return names;
    }

    // Whether the directory's file system makes files without a name, which a process that
    // dies cannot leave behind.
    bool unnamed_files_supported() const {
        const int fd = ::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        ::close(fd);
        return true;
    }

    std::filesystem::path directory_;
};

TEST_F(XmlOutputFile, HoldsTheJunitReportWhateverTheConsoleFormat) {
    const std::filesystem::path xml = directory_ / "report.xml";
    const std::vector<std::string> run = {"--test-threads", "1", "--skip", "slow"};
    const auto junit_on_stdout = [&] {
        std::vector<std::string> arguments = {"-Z", "unstable-options", "--format", "junit"};
        arguments.insert(arguments.end(), run.begin(), run.end());
        return run_fixture(arguments, {{"QUOR_BOOTSTRAP", "1"}});
    }();
    const auto plain = run_fixture(run, {});
    for (const std::vector<std::string>& console :
         {std::vector<std::string>{}, std::vector<std::string>{"--format", "terse"}}) {
        std::vector<std::string> arguments = console;
        arguments.insert(arguments.end(), run.begin(), run.end());
        const auto result = run_fixture(arguments, {{"XML_OUTPUT_FILE", xml.string()}});
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.err, "");
        if (console.empty()) {
            // The console's report is the one it would be without the file.
            EXPECT_EQ(masked(result.out), masked(plain.out));
        }
        const std::string document = contents(xml);
        EXPECT_EQ(masked_document(document), masked_document(junit_on_stdout.out));
        EXPECT_EQ(validation_errors(document), "") << document;
    }
}

TEST_F(XmlOutputFile, IsNotWrittenForAList) {
    const std::filesystem::path xml = directory_ / "report.xml";
    const auto result = run_fixture({"--list"}, {{"XML_OUTPUT_FILE", xml.string()}});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(std::filesystem::exists(xml));
}

TEST_F(XmlOutputFile, ThatCannotBeCreatedIsAnIoErrorBeforeAnyTestRuns) {
    const auto result =
        run_fixture({"--exact", "fixture::passes"},
                    {{"XML_OUTPUT_FILE", (directory_ / "missing" / "report.xml").string()}});
    EXPECT_EQ(result.err,
              "error: io error when listing tests: IoError { code: 2, kind: NotFound, "
              "message: \"No such file or directory\" }\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 101);
}

TEST_F(XmlOutputFile, NeverTakesTheDescriptorOfAClosedStandardOutput) {
    // Were the file opened as descriptor 1, the console's report would land in it and the run
    // would succeed. The run that fails to write its report writes no document either.
    const std::filesystem::path xml = directory_ / "report.xml";
    const auto result =
        run_fixture({"--exact", "fixture::passes"}, {{"XML_OUTPUT_FILE", xml.string()}},
                    quor_harness_testing::StdoutMode::Closed);
    EXPECT_EQ(result.err,
              "error: io error when listing tests: IoError { code: 9, kind: "
              "BadFileDescriptor, message: \"Bad file descriptor\" }\n");
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(XmlOutputFile, ReplacesAnEarlierFileWhole) {
    const std::filesystem::path xml = directory_ / "report.xml";
    std::ofstream(xml) << std::string(100000, 'e');
    const auto result =
        run_fixture({"--exact", "fixture::passes"},
                    {{"XML_OUTPUT_FILE", (directory_ / "." / "report.xml").string()}});
    EXPECT_EQ(result.status, 0);
    const std::string document = contents(xml);
    EXPECT_TRUE(document.ends_with("</testsuites>\n")) << document;
    EXPECT_EQ(document.find('e' + std::string(99, 'e')), std::string::npos);
    EXPECT_EQ(validation_errors(document), "") << document;
    EXPECT_EQ(entries(), std::vector<std::string>{"report.xml"});
}

// A test that kills its process in-process: no run goes on, and the path holds no document,
// neither an empty nor a half one, but what it held before the run.
struct CrashCase {
    std::string test;
    std::optional<std::string> earlier;  // the file there before the run
};

void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.test << (c.earlier ? " over an earlier file" : "");
}

class XmlOutputFileAfterACrash : public XmlOutputFile,
                                 public testing::WithParamInterface<CrashCase> {};

TEST_P(XmlOutputFileAfterACrash, IsLeftAsItWas) {
    const std::filesystem::path xml = directory_ / "report.xml";
    if (GetParam().earlier) {
        std::ofstream(xml) << *GetParam().earlier;
    }
    const auto result = quor_harness_testing::run_process(
        {.program = QUOR_HARNESS_FAULT_FIXTURE,
         .arguments = {"--test-threads", "1", "--exact", "fault::passes", GetParam().test},
         .environment = {{"XML_OUTPUT_FILE", xml.string()}}});
    EXPECT_TRUE(result.signal != 0 || result.status == 101) << result.status << result.err;
    if (GetParam().earlier) {
        EXPECT_EQ(contents(xml), *GetParam().earlier);
    } else {
        EXPECT_FALSE(std::filesystem::exists(xml));
    }
    // The document was being written to a file without a name, which died with the process.
    if (unnamed_files_supported()) {
        EXPECT_EQ(entries(), GetParam().earlier ? std::vector<std::string>{"report.xml"}
                                                : std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(JunitReport, XmlOutputFileAfterACrash,
                         testing::Values(CrashCase{"fault::segfaults", std::nullopt},
                                         CrashCase{"fault::segfaults", "an earlier report\n"},
                                         CrashCase{"fault::aborts", std::nullopt},
                                         CrashCase{"fault::exits_with_three", std::nullopt},
                                         CrashCase{"fault::exits_with_three",
                                                   "an earlier report\n"}));

TEST_F(XmlOutputFile, ThatIsAPipeIsWrittenThrough) {
    const std::filesystem::path fifo = directory_ / "report.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading first, so that the harness's open does not wait for a reader.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const auto result =
        run_fixture({"--exact", "fixture::passes"}, {{"XML_OUTPUT_FILE", fifo.string()}});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string document;
    std::array<char, 4096> buffer;
    for (ssize_t count; (count = ::read(reader, buffer.data(), buffer.size())) > 0;) {
        document.append(buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(reader);
    EXPECT_TRUE(document.ends_with("</testsuites>\n")) << document;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(entries(), std::vector<std::string>{"report.fifo"});
}

// Tests whose processes crash, exit and fail: the kind and line that the harness finds in the
// test's process reach the document.
TEST_F(XmlOutputFile, OfIsolatedTestsIsReadByJunitparser) {
    const std::filesystem::path xml = directory_ / "report.xml";
    const auto result = quor_harness_testing::run_process(
        {.program = QUOR_HARNESS_FAULT_FIXTURE,
         .arguments = {"--test-threads", "1", "--exact", "fault::asserts",
                       "fault::exits_with_three", "fault::passes", "fault::segfaults"},
         .environment = {{"XML_OUTPUT_FILE", xml.string()}, {"QUOR_TEST_ISOLATE", "1"}}});
    EXPECT_EQ(result.status, 101);
    expect_read(
        read_by_junitparser(xml),
        {{"asserts", "failure", "assertion `left == right` failed", "assertion", assertion_text,
          "\nthread 'fault::asserts' (ID) panicked at "
          "components/quor-harness/testing/src/fault_registry.cpp:L:C:\n"
              + assertion_text
              + "\nnote: run with `QUOR_BACKTRACE=1` environment variable to display a "
                "backtrace\n"},
         {"exits_with_three", "failure", "process exited with status 3 before reporting", "exit",
          "process exited with status 3 before reporting",
          "process exited with status 3 before reporting\n"},
         {"passes", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {"segfaults", "failure", "process ended by signal 11 (Segmentation fault)", "crash",
          "process ended by signal 11 (Segmentation fault)",
          "error: test fault::segfaults crashed: signal 11 (Segmentation fault)\n"
          "process ended by signal 11 (Segmentation fault)\n"}},
        quor_harness_fault::fault_registry());
}

}  // namespace
