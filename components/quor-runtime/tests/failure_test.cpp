/*
 * Provokes failures and checks what they leave behind, both the bare message and the full report
 * around it. run_expecting_abort runs a lambda and hands back the two together, or an empty result
 * that the tests rule out before reading it. Other tests feed values straight to the rendering
 * that equality assertions use for their operands. The thread name, output capture and quiet mode
 * reach beyond a single call, so the tests confine them with scopes or use a fresh thread where
 * that matters.
 */
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quor/runtime/assert.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/testing/abort_capture.hpp"
#include "quor/runtime/thread.hpp"

namespace quor_runtime {
namespace {

using quor_runtime_testing::run_expecting_abort;

// The report up to and including the failure message, without the one-time note.
std::string expected_header(const std::string& thread, int line, int column,
                            const std::string& message) {
    // The id is that of the thread calling this helper, so it matches only a failure raised on the
    // same thread.
    return "\nthread '" + thread + "' (" + std::to_string(current_thread_id())
           + ") panicked at components/quor-runtime/tests/failure_test.cpp:" + std::to_string(line)
           + ":" + std::to_string(column) + ":\n" + message + "\n";
}

TEST(Failure, ReportNamesThreadIdAndRelativeSourcePosition) {
    // Linux keeps at most 15 bytes of a thread's name, so this longer one shows that the report
    // takes the name from somewhere that does not cut it.
    set_current_thread_name("module::tests::a_rather_long_test_name_beyond_fifteen_bytes");
    // The failing call must stay on the very next line, with nothing put between. Its indentation
    // counts too: the name fail starts at column 51 and its parenthesis stands at 55, the two
    // values expected below.
    const int line = __LINE__ + 1;
    const auto aborted = run_expecting_abort([] { fail("it broke"); });
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->message, "it broke");
    // The call's position: g++ gives the column of its opening parenthesis, clang of its name.
#if defined(__clang__)
    const int column = 51;
#else
    const int column = 55;
#endif
    const std::string header = expected_header(
        "module::tests::a_rather_long_test_name_beyond_fifteen_bytes", line, column, "it broke");
    // Only the start is compared, because a one-time note may follow the message.
    EXPECT_TRUE(aborted->report.starts_with(header)) << aborted->report;
}

TEST(Failure, EqualityAssertionShowsBothOperands) {
    const auto integers =
        run_expecting_abort([] { QUOR_ASSERT_EQ(std::uint16_t{3}, std::uint16_t{7}); });
    ASSERT_TRUE(integers);
    EXPECT_EQ(integers->message, "assertion `left == right` failed\n  left: 3\n right: 7");

    const auto pairs = run_expecting_abort([] {
        // The extra parentheses keep the preprocessor from splitting each pair at its commas into
        // several macro arguments.
        QUOR_ASSERT_EQ((std::pair<std::uint32_t, std::uint32_t>{0, 2}),
                       (std::pair<std::uint32_t, std::uint32_t>{0, 8}));
    });
    ASSERT_TRUE(pairs);
    EXPECT_EQ(pairs->message, "assertion `left == right` failed\n  left: (0, 2)\n right: (0, 8)");
    EXPECT_NE(pairs->report.find(pairs->message + "\n"), std::string::npos);
}

TEST(Failure, PlainAssertionQuotesItsCondition) {
    const int observed = 4;
    // The message quotes the source text of the condition, so the name observed appears in it and
    // not its value 4.
    EXPECT_EQ(quor_runtime_testing::abort_message_of([&] { QUOR_ASSERT(observed * 2 == 9); }),
              "assertion failed: observed * 2 == 9");
    // Here the caller supplies the condition text, which therefore need not be C++.
    EXPECT_EQ(
        quor_runtime_testing::abort_message_of([] { assert_that(false, "(a - b).abs() <= 1"); }),
        "assertion failed: (a - b).abs() <= 1");
}

TEST(Failure, HoldingAssertionsDoNothing) {
    const auto sink = std::make_shared<CaptureBuffer>();
    // Installed before the assertions, so that anything they printed would end up in the sink and
    // fail the comparison.
    const ScopedCapture capture(sink);
    QUOR_ASSERT(1 + 1 == 2);
    QUOR_ASSERT_EQ(5u, 5u);
    EXPECT_EQ(sink->contents(), "");
}

TEST(Failure, UnnamedThreadIsShownAsUnnamed) {
    std::string report;
    // A new thread started without a name option is needed, since the test's own thread may have
    // been named by an earlier test. It writes to report by reference, so the join must come
    // before the read; without an abort the report stays empty and the check fails.
    auto thread = spawn([&] {
        if (const auto aborted = run_expecting_abort([] { fail("x"); })) {
            report = aborted->report;
        }
    });
    thread.join();
    EXPECT_TRUE(report.starts_with("\nthread '<unnamed>' (")) << report;
}

// Containers and tuples render as the assertions show their operands; texts quoted, and the
// kinds of values rendered before keep their renderings.
TEST(Failure, DebugRenderingsOfContainersAndTuples) {
    // Byte-sized integers render as numbers, so 255 is not taken for a character, while char
    // renders as a quoted character.
    const std::vector<std::pair<std::string, std::string>> renderings{
        {debug_string(std::vector<int>{}), "[]"},
        {debug_string(std::vector<std::uint8_t>{1, 255}), "[1, 255]"},
        {debug_string(std::array<bool, 2>{true, false}), "[true, false]"},
        {debug_string(std::vector<std::vector<int>>{{1}, {}, {2, 3}}), "[[1], [], [2, 3]]"},
        {debug_string(std::tuple<>{}), "()"},
        {debug_string(std::tuple<int, bool, double>{-4, true, 0.5}), "(-4, true, 0.5)"},
        {debug_string(std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}}), "[(0, 2)]"},
        {debug_string(std::pair<std::uint32_t, std::uint32_t>{0, 2}), "(0, 2)"},
        {debug_string(std::string("tile")), R"("tile")"},
        {debug_string("tile"), R"("tile")"},
        {debug_string(std::int8_t{-3}), "-3"},
        {debug_string(std::uint8_t{200}), "200"},
        {debug_string(1.25f), "1.25"},
        {debug_string(std::vector<std::string>{"a, b", "c"}), R"(["a, b", "c"])"},
        {debug_string(std::pair<std::string_view, int>{"x", 1}), R"(("x", 1))"},
        {debug_string(std::vector<char>{'a', '\n'}), R"(['a', '\n'])"},
    };
    for (const auto& [rendered, expected] : renderings) {
        EXPECT_EQ(rendered, expected);
    }
}

// Texts and characters render quoted, with whatever would not show, or would show as something
// else, escaped.
TEST(Failure, DebugRenderingsOfTexts) {
    const char* const none = nullptr;
    char* const mutable_none = nullptr;
    char buffer[8] = "tile";
    // This array has no terminating zero, so rendering must stop at its bound of four. The one
    // below holds a zero after two characters and renders only up to it.
    const char unterminated[4] = {'t', 'i', 'l', 'e'};
    const char with_nul[] = "ti\0le";
    const std::vector<std::pair<std::string, std::string>> renderings{
        {debug_string(std::string()), R"("")"},
        {debug_string(std::string(" ")), R"(" ")"},
        {debug_string(std::string_view("a\nb")), R"("a\nb")"},
        {debug_string(std::string("tab\tcr\rnul")), R"("tab\tcr\rnul")"},
        {debug_string(std::string("a\0b", 3)), R"("a\0b")"},
        {debug_string(std::string(R"(say "hi" \ bye)")), R"("say \"hi\" \\ bye")"},
        {debug_string(std::string("it's")), R"("it's")"},
        {debug_string(std::string("\x1b[31m\x7f")), R"("\u{1b}[31m\u{7f}")"},
        {debug_string(std::string("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")),
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {debug_string(std::string("no\xc2\xa0"
                                  "break\xe2\x80\x8bzero\xe2\x80\xa8line")),
         R"("no\u{a0}break\u{200b}zero\u{2028}line")"},
        {debug_string(std::string("\xc2\x85 \x85")), R"("\u{85} \x85")"},
        {debug_string(std::string("\xff\xc3(\xe2\x82")), R"("\xff\xc3(\xe2\x82")"},
        {debug_string(std::string("\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80")),
         R"("\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80")"},
        {debug_string(none), "null"},
        {debug_string(mutable_none), "null"},
        {debug_string(buffer), R"("tile")"},
        {debug_string(unterminated), R"("tile")"},
        {debug_string(with_nul), R"("ti")"},
        {debug_string(std::vector<const char*>{"a", nullptr}), R"(["a", null])"},
        {debug_string('a'), "'a'"},
        {debug_string('\''), R"('\'')"},
        {debug_string('"'), R"('"')"},
        {debug_string('\n'), R"('\n')"},
        {debug_string('\xe9'), R"('\xe9')"},
    };
    for (const auto& [rendered, expected] : renderings) {
        EXPECT_EQ(rendered, expected);
    }
}

// Every text of up to two bytes renders on one line, and no two alike.
TEST(Failure, DistinctTextsNeverRenderAlike) {
    // Equal renderings collapse in the set while the counter keeps rising, so the two agree only
    // when no two texts share a rendering.
    std::set<std::string> seen;
    std::size_t texts = 0;
    const auto render = [&](std::string_view text) {
        const std::string rendered = text_rendering(text);
        EXPECT_EQ(rendered.find_first_of("\n\r"), std::string::npos) << rendered;
        seen.insert(rendered);
        ++texts;
    };
    render("");
    for (int first = 0; first < 256; ++first) {
        // The array has no terminator and may hold a zero byte, so the view is given its length
        // explicitly.
        const char one[] = {static_cast<char>(first)};
        render(std::string_view(one, 1));
        for (int second = 0; second < 256; ++second) {
            const char two[] = {static_cast<char>(first), static_cast<char>(second)};
            render(std::string_view(two, 2));
        }
    }
    // The loops yield 1 empty text, 256 of one byte and 65536 of two, 65793 in all.
    EXPECT_EQ(seen.size(), texts);
}

TEST(Failure, QuietFailuresAbortWithoutAReport) {
    {
        // Lives only to the end of this block, so the failure after it is reported again. Quiet
        // mode empties the report but leaves the message available.
        const QuietFailures quiet;
        const auto quietly = run_expecting_abort([] { fail("it broke quietly"); });
        ASSERT_TRUE(quietly);
        EXPECT_EQ(quietly->message, "it broke quietly");
        EXPECT_EQ(quietly->report, "");
    }
    const auto aloud = run_expecting_abort([] { fail("it broke aloud"); });
    ASSERT_TRUE(aloud);
    // The newlines on both sides require the message to stand on a line of its own.
    EXPECT_NE(aloud->report.find("\nit broke aloud\n"), std::string::npos) << aloud->report;
}

}  // namespace
}  // namespace quor_runtime
