/*
 * Checks how errors are built and how their report text is laid out. The report cases construct
 * errors directly and compare the resulting text, while the making cases start from plain or
 * formatted text, an empty optional, a number that does not fit or a caller's own error type, and
 * read back the message.
 */
#include "quor/runtime/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quor_runtime {
namespace {

struct ReportCase {
    const char* label;
    Error error;
    const char* report;
};

TEST(ErrorReport, MatchesTheReportForm) {
    // Trailing white space of a backtrace text is dropped and its heading comes out capitalised,
    // so texts with and without a heading end up alike; the leading space of the first frame
    // stays.
    const ReportCase cases[] = {
        {"message only", Error("disk on fire"), "disk on fire"},
        {"one cause, continued", Error("top", {"first line\nsecond line"}, std::nullopt),
         "top\n\nCaused by:\n    first line\n    second line"},
        {"several causes, numbered", Error("top", {"near", "far\nfarther"}, std::nullopt),
         "top\n\nCaused by:\n    0: near\n    1: far\n       farther"},
        {"backtrace text with its own heading", Error("m", {}, "stack backtrace:\n 0# f\n  \n"),
         "m\n\nStack backtrace:\n 0# f"},
        {"backtrace text without a heading", Error("m", {}, " 0# f\t\n"),
         "m\n\nStack backtrace:\n 0# f"},
        {"causes then backtrace", Error("m", {"c"}, "stack backtrace:\nx"),
         "m\n\nCaused by:\n    c\n\nStack backtrace:\nx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report_form(c.error), c.report) << c.label;
    }
}

TEST(ErrorReport, NumbersTenOrMoreCausesRightAligned) {
    // Eleven causes are numbered 0 to 10, the smallest count that reaches two digits, so 9 gets
    // one more space before it than 10.
    const Error error("m", std::vector<std::string>(11, "c"), std::nullopt);
    const std::string report = report_form(error);
    EXPECT_NE(report.find("\n    9: c\n   10: c"), std::string::npos) << report;
}

TEST(ErrorMaking, FromTextFormattedTextAndAbsentOptional) {
    EXPECT_EQ(fail_with("plain").error().message(), "plain");
    EXPECT_EQ(fail_with("binding {} has {}", "mapped", 3).error().message(),
              "binding mapped has 3");

    const Result<int> absent = context(std::optional<int>{}, "no value here");
    ASSERT_FALSE(absent.has_value());
    EXPECT_EQ(absent.error().message(), "no value here");
    EXPECT_TRUE(absent.error().causes().empty());
    EXPECT_EQ(context(std::optional<int>{7}, "unused").value(), 7);
}

TEST(ErrorMaking, NarrowingConversionsAreChecked) {
    // These are the largest values their target types hold; the loop below goes one past each, and
    // adds a negative number for an unsigned target.
    EXPECT_EQ(narrow<std::uint16_t>(65535u).value(), 65535u);
    EXPECT_EQ(narrow<std::int32_t>(std::uint32_t{2147483647}).value(), 2147483647);
    for (const auto& result : {narrow<std::uint16_t>(65536u).error().message(),
                               narrow<std::int32_t>(std::uint32_t{2147483648u}).error().message(),
                               narrow<std::uint32_t>(-1).error().message()}) {
        EXPECT_EQ(result, "out of range integral type conversion attempted");
    }
}

struct Vocabulary {
    int code;
};
// Declared after the header that converts errors, so it is found through the namespace of its
// argument and must stay in the same one as the type.
std::string display_message(const Vocabulary& v) {
    return "vocabulary error " + std::to_string(v.code);
}

TEST(ErrorMaking, FromAnErrorVocabularyByItsDisplayMessage) {
    const Error error = to_error(Vocabulary{4});
    EXPECT_EQ(error.message(), "vocabulary error 4");
    EXPECT_TRUE(error.causes().empty());
}

}  // namespace
}  // namespace quor_runtime
