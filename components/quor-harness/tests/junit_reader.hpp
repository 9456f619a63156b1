#pragma once
// A junit document as junitparser reads it, for the tests that check what a reader finds.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "junit_support.hpp"
#include "quor/harness/registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"

namespace junit_testing {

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
