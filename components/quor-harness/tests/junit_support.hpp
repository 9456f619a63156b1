#pragma once
// What the junit report's tests share: a run in the junit format, its document with what varies
// masked, the report's schema as xmllint checks it, and the document as junitparser reads it.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"
#include "quor/harness/testing/text_pattern.hpp"

namespace junit_testing {

using quor_harness_testing::masked;
using Environment = std::map<std::string, std::string, std::less<>>;

// U+FFFD, which stands for bytes that XML cannot hold.
inline const std::string fffd = "\xEF\xBF\xBD";

inline const std::string assertion_text = "assertion `left == right` failed\n  left: 4\n right: 5";

inline quor_harness_testing::HarnessRun junit_run(quor_harness::Registry registry,
                                                  std::vector<std::string> arguments,
                                                  Environment environment = {}) {
    arguments.insert(arguments.begin(), {"--format", "junit"});
    return quor_harness_testing::unstable_run(registry, std::move(arguments),
                                              std::move(environment));
}

// The start time, the host, the times and the tests' lines become T, H, X and L (the lines
// are checked against the registry where junitparser reads them).
inline std::string masked_document(const std::string& document) {
    using quor_harness_testing::replace_matches;
    std::string text = replace_matches(
        document, R"(timestamp="[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}")",
        R"(timestamp="T")");
    text = replace_matches(text, R"(hostname="[^"]+")", R"(hostname="H")");
    text = replace_matches(text, R"( line="[0-9]+")", R"( line="L")");
    return masked(replace_matches(text, R"(time="[0-9]+\.[0-9]{3}")", R"(time="X")"));
}

class JunitReport : public testing::Test {
protected:
    static void SetUpTestSuite() { quor_harness_testing::consume_backtrace_note(); }
};

// Documents checked by xmllint against the report's schema (docs/junit-report.xsd).
class JunitSchema : public JunitReport {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(QUOR_JUNIT_SCHEMA))
            << "the junit report's schema is missing: " << QUOR_JUNIT_SCHEMA;
        document_ = std::filesystem::temp_directory_path()
                    / ("quor-harness-junit-" + std::to_string(::getpid()) + ".xml");
    }
    void TearDown() override { std::filesystem::remove(document_); }

    // xmllint's verdict on `document`: its standard error, empty when it validates.
    std::string validation_errors(const std::string& document) const {
        std::ofstream(document_) << document;
        const auto result = quor_harness_testing::run_process(
            {.program = "/usr/bin/xmllint",
             .arguments = {"--noout", "--schema", QUOR_JUNIT_SCHEMA, document_.string()}});
        if (result.status == 0) {
            return "";
        }
        return result.err.empty() ? "xmllint failed" : result.err;
    }

    std::filesystem::path document_;
};

// What junitparser (Debian's python3-junitparser, which continuous-integration plugins use to
// read junit) finds in each test case of a document, as JSON (tests/read_junit.py).
inline nlohmann::json read_by_junitparser(const std::filesystem::path& document) {
    const auto result = quor_harness_testing::run_process(
        {.program = "/usr/bin/python3",
         .arguments = {QUOR_SOURCE_ROOT "/components/quor-harness/tests/read_junit.py",
                       document.string()}});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.status == 0 ? nlohmann::json::parse(result.out) : nlohmann::json::array();
}

// A test case as junitparser reads it; an absent field is an absent element or attribute.
struct ReadCase {
    std::string name;
    std::optional<std::string> result;  // "failure", "skipped"
    std::optional<std::string> message;
    std::optional<std::string> type;
    std::optional<std::string> text;
    std::optional<std::string> system_out;  // with thread ids and positions masked
};

inline std::optional<std::string> text_of(const nlohmann::json& value) {
    return value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
}

// Every test case of `read` is one of `expected`, in its order, and sits where the registry
// says its test is defined.
inline void expect_read(const nlohmann::json& read, const std::vector<ReadCase>& expected,
                        quor_harness::Registry registry) {
    ASSERT_EQ(read.size(), expected.size()) << read.dump(2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const nlohmann::json& found = read[i];
        const ReadCase& want = expected[i];
        SCOPED_TRACE(want.name);
        const std::string full_name =
            found.at("classname").get<std::string>() + "::" + found.at("name").get<std::string>();
        EXPECT_EQ(found.at("name"), want.name);
        const auto entry = std::ranges::find(registry, full_name, &quor_harness::TestEntry::name);
        ASSERT_NE(entry, registry.end()) << full_name;
        EXPECT_EQ(found.at("file"), (*entry)->source_path);
        EXPECT_EQ(found.at("line"), (*entry)->start_line);
        if (want.result) {
            ASSERT_EQ(found.at("results").size(), 1u) << found.dump(2);
            const nlohmann::json& result = found.at("results")[0];
            EXPECT_EQ(result.at("kind"), *want.result);
            EXPECT_EQ(text_of(result.at("message")), want.message);
            EXPECT_EQ(text_of(result.at("type")), want.type);
            EXPECT_EQ(text_of(result.at("text")), want.text);
        } else {
            EXPECT_TRUE(found.at("results").empty()) << found.dump(2);
        }
        const auto system_out = text_of(found.at("system_out"));
        EXPECT_EQ(system_out ? std::optional(masked(*system_out)) : std::nullopt, want.system_out);
        EXPECT_TRUE(found.at("system_err").is_null());
    }
}

}  // namespace junit_testing
