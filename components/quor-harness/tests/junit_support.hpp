#pragma once
// What the junit report's tests share: a run in the junit format, its document with what varies
// masked, and the report's schema as xmllint checks it (junit_reader.hpp: the document as
// junitparser reads it).

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace junit_testing
