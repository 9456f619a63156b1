/*
 * Builds the JUnit XML document of a run. The start of the run records the time, each finished
 * test appends its element and perhaps its output to two growing strings, and the end of the run
 * puts the header, with its totals, in front of them and writes everything at once. The totals are
 * attributes of the opening tag, so nothing can be written before they are known. The element text
 * is escaped as it is added, the collected output only at the end.
 */
#include <unistd.h>

#include <array>
#include <ctime>
#include <type_traits>

#include <fmt/format.h>

#include "console_text.hpp"
#include "report_formats.hpp"
#include "xml_text.hpp"

namespace quor_harness {
namespace {

std::string host_name() {
    // Zero-filled and offered one byte short, so the name is terminated even where gethostname
    // cuts it off.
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
    // gmtime_r fails for a time whose year does not fit std::tm; the epoch then keeps the
    // attribute well formed.
    if (::gmtime_r(&seconds, &utc) == nullptr) {
        return "1970-01-01T00:00:00";
    }
    std::array<char, 32> buffer{};
    const std::size_t length =
        std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%S", &utc);
    return length == 0 ? "1970-01-01T00:00:00" : std::string(buffer.data(), length);
}

// Escapes its three arguments itself, so callers pass them raw; passing escaped text would escape
// it twice.
std::string failure_element(std::string_view message, std::string_view type,
                            std::string_view output) {
    return fmt::format("      <failure message=\"{}\" type=\"{}\">{}</failure>\n",
                       xml_attribute(message), xml_attribute(type), xml_text(output));
}

// Left unescaped: run_finished escapes the whole collected output in one go.
std::string output_block(std::string_view name, std::string_view output) {
    return fmt::format("---- {} stdout ----\n{}\n", name, output);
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

    WriteResult test_finished(const CompletedTest& test, const RunState&) override {
        const SplitName name = split_name(test.entry->name);
        // The opening tag is left without its end: the branches below close it with ">" when a
        // child element follows, or with "/>" for a passed test.
        test_cases_ += fmt::format("    <testcase classname=\"{}\" name=\"{}\" time=\"{}\"",
                                   xml_attribute(name.module_path), xml_attribute(name.function),
                                   seconds_text(test.duration));
        // Whether the output also goes to system-out: never for an ignored test, by option for a
        // passed one, always for a failed one, whose output thus appears both there and in its
        // failure element.
        bool output_shown = true;
        if (is_ignored(test.result)) {
            const auto message = ignore_message(test.result);
            test_cases_ += ">\n";
            test_cases_ +=
                message ? fmt::format("      <skipped message=\"{}\"/>\n", xml_attribute(*message))
                        : "      <skipped/>\n";
            test_cases_ += "    </testcase>\n";
            output_shown = false;
        } else if (is_failure(test.result)) {
            // Running over the time limit sets both message and type; other failures share one
            // type and use their note as the message, or a general text when they have none.
            const bool over_time = std::holds_alternative<TimeLimitExceeded>(test.result);
            const auto note = failure_note(test.result);
            test_cases_ += ">\n";
            test_cases_ += failure_element(
                over_time ? "time limit exceeded" : note.value_or("the test failed"),
                over_time ? "time limit exceeded" : "test failure", test.output);
            test_cases_ += "    </testcase>\n";
        } else {
            test_cases_ += "/>\n";
            output_shown = options().show_output;
        }
        if (output_shown && !test.output.empty()) {
            system_out_ += output_block(test.entry->name, test.output);
        }
        return {};
    }

    WriteResult run_finished(const RunState& state) override {
        std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
        document += fmt::format(
            "  <testsuite name=\"{0}\" package=\"{0}\" id=\"0\" timestamp=\"{1}\" hostname=\"{2}\" "
            "tests=\"{3}\" failures=\"{4}\" errors=\"0\" skipped=\"{5}\" time=\"{6}\">\n",
            xml_attribute(options().suite_name), timestamp(started_), xml_attribute(host_name()),
            state.reported(), state.failed, state.ignored, seconds_text(state.elapsed));
        document += "    <properties/>\n";
        // Already XML, so it goes in as it is; escaping it here would turn its tags into text. The
        // collected output after it is still raw and is escaped now.
        document += test_cases_;
        document += fmt::format("    <system-out>{}</system-out>\n", xml_text(system_out_));
        document += "    <system-err></system-err>\n";
        document += "  </testsuite>\n</testsuites>\n";
        return out().write(document);
    }

private:
    // Set by run_started; until then it is the clock's epoch.
    std::chrono::system_clock::time_point started_;
    std::string test_cases_;
    std::string system_out_;
};

}  // namespace

// Splits at the last "::": in "a::b::c" it is found at 4, so the path is the first 4 characters
// and the function starts at 6. Both parts are views into full_name and are valid only as long as
// its text.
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
