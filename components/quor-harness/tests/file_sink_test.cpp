// The XML output file's sink: a file that takes the place of its path whole or not at all, with
// its temporary file unnamed (where the file system allows it) or named, gone in either case
// once the sink is.

#include "output/file_sink.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "quor/harness/testing/text_pattern.hpp"

namespace {

namespace fs = std::filesystem;
using quor_harness::ReplacingFileSink;
using TemporaryFile = ReplacingFileSink::TemporaryFile;

std::string read(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

struct SinkCase {
    TemporaryFile temporary_file;
    std::optional<std::string> earlier;  // what the path holds before
};

void PrintTo(const SinkCase& c, std::ostream* os) {
    *os << (c.temporary_file == TemporaryFile::Named ? "named" : "unnamed")
        << (c.earlier ? ", over an earlier file" : "");
}

class ReplacingFile : public testing::TestWithParam<SinkCase> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quor-harness-sink-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        target_ = directory_ / "report.xml";
        if (GetParam().earlier) {
            std::ofstream(target_) << *GetParam().earlier;
        }
    }
    void TearDown() override { fs::remove_all(directory_); }

    // What the path holds now: its contents, or nothing when there is no file.
    std::optional<std::string> at_target() const {
        return fs::exists(target_) ? std::optional(read(target_)) : std::nullopt;
    }

    // The names in the directory other than the target's, sorted.
    std::vector<std::string> others() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory_)) {
            if (entry.path() != target_) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::ranges::sort(names);
        return names;
    }

    ReplacingFileSink sink() const {
        auto made = ReplacingFileSink::create(target_.string(), GetParam().temporary_file);
        if (!made) {
            throw std::runtime_error("cannot create the sink: "
                                     + std::to_string(made.error().code));
        }
        return std::move(*made);
    }

    fs::path directory_;
    fs::path target_;
};

TEST_P(ReplacingFile, TakesThePlaceOfThePathWhenCommitted) {
    ReplacingFileSink file = sink();
    ASSERT_TRUE(file.write("<document>"));
    ASSERT_TRUE(file.write("</document>\n"));
    EXPECT_EQ(at_target(), GetParam().earlier);
    const std::vector<std::string> meanwhile = others();
    if (GetParam().temporary_file == TemporaryFile::Named) {
        ASSERT_EQ(meanwhile.size(), 1u);
        EXPECT_TRUE(
            quor_harness_testing::matches_whole(meanwhile[0], R"(\.report\.xml\.[A-Za-z0-9]{6})"))
            << meanwhile[0];
    } else {
        EXPECT_EQ(meanwhile, std::vector<std::string>{});
    }
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(at_target(), "<document></document>\n");
    EXPECT_EQ(others(), std::vector<std::string>{});
}

TEST_P(ReplacingFile, LeavesThePathAsItWasWhenNotCommitted) {
    {
        ReplacingFileSink file = sink();
        ASSERT_TRUE(file.write("<document>"));
    }
    EXPECT_EQ(at_target(), GetParam().earlier);
    EXPECT_EQ(others(), std::vector<std::string>{});
}

TEST_P(ReplacingFile, ThatCannotTakeThePlaceLeavesNothingBehind) {
    {
        ReplacingFileSink file = sink();
        ASSERT_TRUE(file.write("<document/>\n"));
        // The path has become a directory, which no file replaces.
        fs::remove(target_);
        fs::create_directory(target_);
        const auto committed = file.commit();
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.error().code, EISDIR);
    }
    EXPECT_TRUE(fs::is_directory(target_));
    EXPECT_EQ(others(), std::vector<std::string>{});
}

TEST_P(ReplacingFile, HasThePermissionsOfAPlainNewFile) {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ReplacingFileSink file = sink();
    ASSERT_TRUE(file.commit());
    struct stat status {};
    ASSERT_EQ(::stat(target_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

INSTANTIATE_TEST_SUITE_P(
    FileSink, ReplacingFile,
    testing::Values(SinkCase{TemporaryFile::UnnamedWherePossible, std::nullopt},
                    SinkCase{TemporaryFile::UnnamedWherePossible, "an earlier report\n"},
                    SinkCase{TemporaryFile::Named, std::nullopt},
                    SinkCase{TemporaryFile::Named, "an earlier report\n"}));

class ReplacingFilePath : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quor-harness-sink-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { fs::remove_all(directory_); }

    fs::path directory_;
};

TEST_F(ReplacingFilePath, InAMissingDirectoryIsRefusedAtOnce) {
    for (const TemporaryFile temporary_file :
         {TemporaryFile::UnnamedWherePossible, TemporaryFile::Named}) {
        const auto made = ReplacingFileSink::create(
            (directory_ / "missing" / "report.xml").string(), temporary_file);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().code, ENOENT);
    }
}

TEST_F(ReplacingFilePath, ThatIsASymbolicLinkIsWrittenThrough) {
    const fs::path link = directory_ / "report.xml";
    fs::create_symlink("elsewhere.xml", link);
    auto made = ReplacingFileSink::create(link.string());
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->write("<document/>\n"));
    ASSERT_TRUE(made->commit());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(directory_ / "elsewhere.xml"), "<document/>\n");
}

}  // namespace
