#include "report/junit_reporter.hpp"

#include <unistd.h>

#include <array>
#include <ctime>
#include <type_traits>

#include <fmt/format.h>

#include "report/console_text.hpp"
#include "report/xml_text.hpp"

namespace quor_harness {
namespace {

std::string host_name() {
    std::array<char, 256> buffer{};
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0 || buffer.front() == '\0') {
        return "localhost";
    }
    return buffer.data();
}

// "2024-05-01T12:34:56", in UTC without a zone, as the format asks.
std::string timestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    if (::gmtime_r(&seconds, &utc) == nullptr) {
        return "1970-01-01T00:00:00";
    }
    std::array<char, 32> buffer{};
    const std::size_t length =
        std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%S", &utc);
    return length == 0 ? "1970-01-01T00:00:00" : std::string(buffer.data(), length);
}

// ` file="..." line="N"`: where the test is defined, as far as its registry entry tells.
std::string position_attributes(const TestEntry& test) {
    std::string text;
    if (!test.source_path.empty()) {
        text += fmt::format(" file=\"{}\"", xml_attribute(test.source_path));
    }
    if (test.start_line > 0) {
        text += fmt::format(" line=\"{}\"", test.start_line);
    }
    return text;
}

// The failure's first line as its message, its kind as its type, its whole text as content.
std::string failure_element(const FailureSummary& failure) {
    return fmt::format("      <failure message=\"{}\" type=\"{}\">{}</failure>\n",
                       xml_attribute(first_line(failure.message)), failure_kind_name(failure.kind),
                       xml_text(failure.message));
}

// A try that failed before the test passed (`flakyFailure`), or after the first try of a test
// that never passed (`rerunFailure`), as Maven Surefire writes them: the failure's first line
// and kind, its whole text as the stack trace, and the try's own output.
void append_try_element(std::string& text, std::string_view element, const TestResult& result,
                        std::string_view output) {
    const auto failure = failure_summary(result);
    if (!failure) {
        return;
    }
    text += fmt::format(
        "      <{0} message=\"{1}\" type=\"{2}\">\n        <stackTrace>{3}</stackTrace>\n", element,
        xml_attribute(first_line(failure->message)), failure_kind_name(failure->kind),
        xml_text(failure->message));
    if (!output.empty()) {
        text.append("        <system-out>").append(xml_text(output)).append("</system-out>\n");
    }
    text += fmt::format("      </{}>\n", element);
}

std::string skipped_element(std::optional<std::string_view> message) {
    return message ? fmt::format("      <skipped message=\"{}\"/>\n", xml_attribute(*message))
                   : "      <skipped/>\n";
}

// One document for the whole run, written when it ends: what each test adds is kept till then.
class JunitReporter final : public ReporterBase {
public:
    using ReporterBase::ReporterBase;

    // The json and junit reports keep standard output fit for their parsers: the warning goes
    // to standard error instead, on a line of its own.
    WriteResult deprecation_warning(std::string_view warning, Activity) override {
        return err().write(std::string(warning) + "\n");
    }

    WriteResult run_started(const RunStart&) override {
        started_ = std::chrono::system_clock::now();
        return {};
    }

    // A test that ran again keeps every try: one that passed, a `flakyFailure` for each try
    // before; one that never passed, its first try's failure and output, then a `rerunFailure`
    // for each later try.
    WriteResult test_finished(const CompletedTest& test, const RunState&) override {
        const SplitName name = split_name(test.entry->name);
        const std::vector<FailedTry>& earlier = test.earlier_tries;
        // The try whose failure and output stand in the test case itself.
        const TestResult& result = earlier.empty() ? test.result : earlier.front().result;
        const std::string& output = earlier.empty() ? test.output : earlier.front().output;
        std::string outcome;
        bool output_shown = false;
        if (is_ignored(test.result)) {
            outcome = skipped_element(ignore_message(test.result));
        } else if (is_failure(test.result)) {
            outcome = failure_element(*failure_summary(result));
            output_shown = true;
        } else {
            output_shown = options().show_output;
        }
        output_shown = output_shown && !output.empty();
        test_cases_ += fmt::format("    <testcase classname=\"{}\" name=\"{}\"{} time=\"{}\"",
                                   xml_attribute(name.module_path), xml_attribute(name.function),
                                   position_attributes(*test.entry), seconds_text(test.duration));
        if (outcome.empty() && !output_shown && earlier.empty()) {
            test_cases_ += "/>\n";
            return {};
        }
        test_cases_.append(">\n").append(outcome);
        if (!is_failure(test.result)) {
            for (const FailedTry& failed : earlier) {
                append_try_element(test_cases_, "flakyFailure", failed.result, failed.output);
            }
        }
        // The test's output stands here alone, once in the document whatever its size.
        if (output_shown) {
            test_cases_.append("      <system-out>")
                .append(xml_text(output))
                .append("</system-out>\n");
        }
        if (is_failure(test.result) && !earlier.empty()) {
            for (std::size_t i = 1; i < earlier.size(); ++i) {
                append_try_element(test_cases_, "rerunFailure", earlier[i].result,
                                   earlier[i].output);
            }
            append_try_element(test_cases_, "rerunFailure", test.result, test.output);
        }
        test_cases_ += "    </testcase>\n";
        return {};
    }

    WriteResult run_finished(const RunState& state) override {
        const std::string head = fmt::format(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"
            "  <testsuite name=\"{0}\" package=\"{0}\" id=\"0\" timestamp=\"{1}\" hostname=\"{2}\" "
            "tests=\"{3}\" failures=\"{4}\" errors=\"0\" skipped=\"{5}\" time=\"{6}\">\n"
            "    <properties/>\n",
            xml_attribute(options().suite_name), timestamp(started_), xml_attribute(host_name()),
            state.reported(), state.failed, state.ignored, seconds_text(state.elapsed));
        constexpr std::string_view tail =
            "    <system-out></system-out>\n    <system-err></system-err>\n"
            "  </testsuite>\n</testsuites>\n";
        // In three writes: the test cases, which hold all the output, are not copied again.
        if (const WriteResult written = out().write(head); !written) {
            return written;
        }
        if (const WriteResult written = out().write(test_cases_); !written) {
            return written;
        }
        return out().write(tail);
    }

private:
    std::chrono::system_clock::time_point started_;
    std::string test_cases_;
};

}  // namespace

SplitName split_name(std::string_view full_name) {
    const auto separator = full_name.rfind("::");
    if (separator == std::string_view::npos) {
        return {"", full_name};
    }
    return {full_name.substr(0, separator), full_name.substr(separator + 2)};
}

std::unique_ptr<Reporter> make_junit_reporter(ReportStreams streams, ReportOptions options) {
    return std::make_unique<JunitReporter>(streams, std::move(options));
}

}  // namespace quor_harness
