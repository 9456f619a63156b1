/*
 * Gathers the failed and flaky tests of a run and, when it ends, appends a markdown summary of
 * them to a file. Each finished test worth showing becomes a row whose texts are cut to size at
 * once but escaped only when the table is built. The end of the run sorts the rows, limits how
 * many are shown and writes heading, counts and table together.
 */
#include "report/step_summary.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "output/file_sink.hpp"
#include "report/utf8_repair.hpp"

namespace quor_harness {
namespace {

// `text` in a markdown table's cell, shown as it is: the characters that markdown would read as
// markup (and `|`, which ends a cell) escaped, line ends as `<br>`.
std::string markdown_cell(std::string_view text) {
    // The backslash is in the set too, so one in the text is not taken for an escape: "a|b"
    // becomes "a\|b".
    constexpr std::string_view markup = "\\`*_[]<>|~&";
    std::string cell;
    cell.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A "\r\n" pair counts as one line end and gives a single "<br>"; a lone "\r" or "\n"
            // gives one as well.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            cell += "<br>";
        } else {
            if (markup.find(c) != std::string_view::npos) {
                cell.push_back('\\');
            }
            cell.push_back(c);
        }
    }
    return cell;
}

// `line`, valid UTF-8, cut to `summary_line_bytes` at a character's start, with "…" for what
// was cut.
std::string summary_line_of(std::string_view line) {
    // Repair comes before the cut, since the search for a character's start below relies on
    // well-formed UTF-8.
    std::string text = replace_invalid_utf8(line);
    if (text.size() <= summary_line_bytes) {
        return text;
    }
    std::size_t end = summary_line_bytes;
    // Bytes of the form 10xxxxxx continue a character. If a two-byte character straddles the
    // limit, `end` steps back by one and the whole character is dropped.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    // These three bytes come on top of the limit, so a cut line may be up to three bytes longer
    // than `summary_line_bytes`.
    return text + "\xE2\x80\xA6";
}

struct SummaryRow {
    bool failed;  // else it passed on a retry
    // A view, not a copy: the characters of the test's name must stay alive until the run's end,
    // when the rows are sorted and written.
    std::string_view name;
    std::size_t tries;
    std::string position;
    std::string first_line;
};

std::string summary_position(const TestEntry& entry) {
    if (entry.start_line == 0) {
        return std::string(entry.source_path);
    }
    return fmt::format("{}:{}", entry.source_path, entry.start_line);
}

std::string result_cell(const SummaryRow& row) {
    // One try reads as plain "failed" whatever the flag says; a test that passed on its third try
    // reads "flaky, 3 tries".
    if (row.tries == 1) {
        return "failed";
    }
    return fmt::format("{}, {} tries", row.failed ? "failed" : "flaky", row.tries);
}

class StepSummaryReporter final : public SideReporter {
public:
    StepSummaryReporter(FileSink file, std::string program)
        : file_(std::move(file)), program_(std::move(program)) {}

    WriteResult test_finished(const CompletedTest& test, const RunState&) override {
        const bool failed = is_failure(test.result);
        if (!failed && !is_flaky(test)) {
            return {};
        }
        const auto failure = first_failure(test);
        rows_.push_back(
            {.failed = failed,
             .name = test.entry->name,
             .tries = try_number(test),
             .position = summary_position(*test.entry),
             .first_line = summary_line_of(failure ? first_line(failure->message) : "")});
        return {};
    }

    // In one write, so that the summaries of programs that append to the file at once do not
    // mix.
    WriteResult run_finished(const RunState& state) override {
        return file_.write(summary_text(state));
    }

private:
    std::string summary_text(const RunState& state) {
        std::string text = fmt::format(
            "### {}: {}\n\n{} passed; {} failed; {} ignored; {} filtered out; {} flaky; finished "
            "in "
            "{:.2f}s\n",
            markdown_cell(program_), state.run_failed() ? "FAILED" : "ok", state.passed,
            state.failed, state.ignored, state.filtered_out, state.flaky,
            std::chrono::duration<double>(state.elapsed).count());
        if (!rows_.empty()) {
            // Failed tests first, each kind by name.
            std::ranges::sort(rows_, [](const SummaryRow& a, const SummaryRow& b) {
                // False sorts before true, so negating `failed` puts failures on top. As the table
                // is cut after sorting, flaky tests are the first to be left out.
                return std::pair(!a.failed, a.name) < std::pair(!b.failed, b.name);
            });
            text += "\n| test | result | defined at | first line |\n| --- | --- | --- | --- |\n";
            const std::size_t shown = std::min(rows_.size(), summary_rows);
            for (std::size_t i = 0; i < shown; ++i) {
                const SummaryRow& row = rows_[i];
                text += fmt::format("| {} | {} | {} | {} |\n", markdown_cell(row.name),
                                    result_cell(row), markdown_cell(row.position),
                                    markdown_cell(row.first_line));
            }
            if (const std::size_t more = rows_.size() - shown; more > 0) {
                text += more == 1 ? "\n1 more failed or flaky test is in the run's report.\n"
                                  : fmt::format(
                                      "\n{} more failed or flaky tests are in the run's "
                                      "report.\n",
                                      more);
            }
        }
        // The text already ends its last line, so this adds a blank one that keeps the next
        // appended summary apart from this one.
        return text + "\n";
    }

    FileSink file_;
    std::string program_;
    std::vector<SummaryRow> rows_;
};

}  // namespace

std::expected<std::unique_ptr<Reporter>, IoError> make_step_summary_reporter(
    const std::string& path, std::string program_name) {
    // Opened for appending, so summaries that other programs have already written to the file are
    // kept.
    auto file = FileSink::append_to(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    return std::make_unique<StepSummaryReporter>(std::move(*file), std::move(program_name));
}

}  // namespace quor_harness
