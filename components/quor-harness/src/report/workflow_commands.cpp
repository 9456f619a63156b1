/*
 * Turns a finished test that failed or was flaky into one line and writes it to the error sink
 * straight away, so nothing is collected for the end of the run. The reporter asks
 * workflow_command for the line; that repairs invalid UTF-8 first and then escapes, the property
 * escapes being applied on top of the message ones.
 */
#include "report/workflow_commands.hpp"

#include <fmt/format.h>

#include "report/utf8_repair.hpp"

namespace quor_harness {
namespace {

class WorkflowCommandReporter final : public SideReporter {
public:
    explicit WorkflowCommandReporter(OutputSink& err) : err_(err) {}

    WriteResult test_finished(const CompletedTest& test, const RunState&) override {
        const auto command = workflow_command(test);
        return command ? err_.write(*command) : WriteResult{};
    }
    WriteResult run_finished(const RunState&) override { return {}; }

private:
    // Not owned: the sink must outlive the reporter.
    OutputSink& err_;
};

// A workflow command's message, escaped as GitHub asks: `%`, carriage returns and line feeds.
std::string workflow_data(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            // Escaped too, so that a literal `%0A` in the text becomes `%250A` and is not read
            // back as a line feed.
            case '%': escaped += "%25"; break;
            case '\r': escaped += "%0D"; break;
            case '\n': escaped += "%0A"; break;
            default: escaped.push_back(c); break;
        }
    }
    return escaped;
}

// A workflow command's property value: its message's escapes, and also `:` and `,`.
std::string workflow_property(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // The first pass adds only `%`, digits and letters, which this one leaves alone: `a%:b`
    // becomes `a%25:b`, then `a%25%3Ab`.
    for (const char c : workflow_data(text)) {
        switch (c) {
            case ':': escaped += "%3A"; break;
            case ',': escaped += "%2C"; break;
            default: escaped.push_back(c); break;
        }
    }
    return escaped;
}

}  // namespace

std::optional<std::string> workflow_command(const CompletedTest& test) {
    const bool failed = is_failure(test.result);
    if (!failed && !is_flaky(test)) {
        return std::nullopt;
    }
    const TestEntry& entry = *test.entry;
    std::string properties;
    // Each optional property brings its own trailing comma, so the list stays well formed
    // whichever is left out; the title, which is always there, closes it.
    if (!entry.source_path.empty()) {
        properties += "file=" + workflow_property(replace_invalid_utf8(entry.source_path)) + ",";
    }
    if (entry.start_line > 0) {
        properties += fmt::format("line={},", entry.start_line);
    }
    properties += "title=" + workflow_property(replace_invalid_utf8(entry.name));
    const auto failure = first_failure(test);
    const std::string_view message = failure ? first_line(failure->message) : std::string_view();
    return fmt::format("::{} {}::{}\n", failed ? "error" : "warning", properties,
                       workflow_data(replace_invalid_utf8(message)));
}

std::unique_ptr<Reporter> make_workflow_command_reporter(OutputSink& err) {
    return std::make_unique<WorkflowCommandReporter>(err);
}

}  // namespace quor_harness
