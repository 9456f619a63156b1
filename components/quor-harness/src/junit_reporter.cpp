#include "quor-harness/src/junit_reporter.hpp"

#include <unistd.h>

#include <array>
#include <ctime>
#include <type_traits>

#include <fmt/format.h>

#include "quor-harness/src/list_report.hpp"
#include "quor-harness/src/time_report.hpp"
#include "quor-harness/src/xml_text.hpp"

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
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%S", &utc);
    return length == 0 ? "1970-01-01T00:00:00" : std::string(buffer.data(), length);
}

std::string failure_element(std::string_view message, std::string_view type,
                            std::string_view output) {
    return fmt::format("      <failure message=\"{}\" type=\"{}\">{}</failure>\n",
                       xml_attribute(message), xml_attribute(type), xml_text(output));
}

std::string output_block(std::string_view name, std::string_view output) {
    return fmt::format("---- {} stdout ----\n{}\n", name, output);
}

}  // namespace

SplitName split_name(std::string_view full_name) {
    const auto separator = full_name.rfind("::");
    if (separator == std::string_view::npos) {
        return {"", full_name};
    }
    return {full_name.substr(0, separator), full_name.substr(separator + 2)};
}

WriteResult JunitReporter::list_tests(std::span<const SelectedTest> tests) {
    return out_.write(list_text(tests));
}

WriteResult JunitReporter::run_started(const RunStart&) {
    started_ = std::chrono::system_clock::now();
    return {};
}

WriteResult JunitReporter::test_started(const TestEntry&) {
    return {};
}

WriteResult JunitReporter::test_still_running(const TestEntry&, std::chrono::seconds) {
    return {};
}

WriteResult JunitReporter::test_finished(const CompletedTest& test, const RunState&) {
    const SplitName name = split_name(test.entry->name);
    const std::string opening =
        fmt::format("    <testcase classname=\"{}\" name=\"{}\" time=\"{}\"",
                    xml_attribute(name.module_path), xml_attribute(name.function),
                    seconds_text(test.duration));
    const bool output_shown = std::visit(
        [&](const auto& r) -> bool {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Passed>) {
                test_cases_ += opening + "/>\n";
                return options_.show_output;
            } else if constexpr (std::is_same_v<R, Ignored>) {
                test_cases_ += opening + ">\n";
                test_cases_ += r.message ? fmt::format("      <skipped message=\"{}\"/>\n",
                                                       xml_attribute(*r.message))
                                         : "      <skipped/>\n";
                test_cases_ += "    </testcase>\n";
                return false;
            } else {
                test_cases_ += opening + ">\n";
                if constexpr (std::is_same_v<R, Failed>) {
                    test_cases_ += failure_element("the test failed", "test failure", test.output);
                } else if constexpr (std::is_same_v<R, FailedWithMessage>) {
                    test_cases_ += failure_element(r.message, "test failure", test.output);
                } else {
                    static_assert(std::is_same_v<R, TimeLimitExceeded>);
                    test_cases_ += failure_element("time limit exceeded", "time limit exceeded",
                                                   test.output);
                }
                test_cases_ += "    </testcase>\n";
                return true;
            }
        },
        test.result);
    if (output_shown && !test.output.empty()) {
        system_out_ += output_block(test.entry->name, test.output);
    }
    return {};
}

WriteResult JunitReporter::run_finished(const RunState& state) {
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    document += fmt::format(
        "  <testsuite name=\"{0}\" package=\"{0}\" id=\"0\" timestamp=\"{1}\" hostname=\"{2}\" "
        "tests=\"{3}\" failures=\"{4}\" errors=\"0\" skipped=\"{5}\" time=\"{6}\">\n",
        xml_attribute(options_.suite_name), timestamp(started_), xml_attribute(host_name()),
        state.reported(), state.failed, state.ignored, seconds_text(state.elapsed));
    document += "    <properties/>\n";
    document += test_cases_;
    document += fmt::format("    <system-out>{}</system-out>\n", xml_text(system_out_));
    document += "    <system-err></system-err>\n";
    document += "  </testsuite>\n</testsuites>\n";
    return out_.write(document);
}

}  // namespace quor_harness
