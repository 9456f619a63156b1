/*
 * Runs the harness inside the calling process, collects what it writes as text, and rewrites such
 * text so that two runs can be compared. A run puts a command line together, calls the harness
 * with in-memory sinks and copies their text into the result. The masking functions then put fixed
 * words where times, thread numbers and source positions stood.
 */
#include "quor/harness/testing/harness_run.hpp"

#include <memory>

#include "quor/harness/environment.hpp"
#include "quor/harness/output_sink.hpp"
#include "quor/harness/testing/text_pattern.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/failure.hpp"

namespace quor_harness_testing {

HarnessRun run_in_process(quor_harness::Registry registry, const RunRequest& request) {
    // The harness gets a whole command line, so a program name comes before the caller's
    // arguments.
    std::vector<std::string> command_line{"fixture"};
    command_line.insert(command_line.end(), request.arguments.begin(), request.arguments.end());
    quor_harness::StringSink out(request.out_is_terminal);
    quor_harness::StringSink err;
    // Shared with the capture below and read once that capture has ended, so the buffer must
    // outlive the inner block.
    const auto printed = std::make_shared<quor_runtime::CaptureBuffer>();
    HarnessRun run;
    {
        // Worker threads inherit this capture; it receives what tests print when the harness
        // does not capture them.
        const quor_runtime::ScopedCapture outside(printed);
        run.status = quor_harness::run_harness(registry, command_line,
                                               quor_harness::Environment::of(request.environment),
                                               out, err, request.limits);
    }
    run.out = out.text();
    run.err = err.text();
    run.printed = printed->contents();
    return run;
}

HarnessRun unstable_run(quor_harness::Registry registry, std::vector<std::string> arguments,
                        std::map<std::string, std::string, std::less<>> environment) {
    arguments.insert(arguments.begin(), {"-Z", "unstable-options"});
    // `emplace` leaves an existing key alone, so a caller's own QUOR_TEST_THREADS wins over the 1
    // given here.
    environment.emplace("QUOR_BOOTSTRAP", "1");
    environment.emplace("QUOR_TEST_THREADS", "1");
    return run_in_process(
        registry, {.arguments = std::move(arguments), .environment = std::move(environment)});
}

// "finished in 0.12s" becomes "finished in X.XXs", and "<0.005s>" becomes "<X.XXXs>". The number
// of decimals is part of each pattern, so a time printed with another precision stays visible.
std::string mask_times(const std::string& text) {
    return replace_matches(replace_matches(replace_matches(text, R"(finished in [0-9]+\.[0-9]{2}s)",
                                                           "finished in X.XXs"),
                                           R"(<[0-9]+\.[0-9]{3}s>)", "<X.XXXs>"),
                           R"("time":[0-9]+\.[0-9]{3})", "\"time\":X.XXX");
}

// "(4711) panicked" becomes "(ID) panicked"; a number in parentheses before other words is kept.
std::string mask_thread_ids(const std::string& text) {
    return replace_matches(text, R"(\(([0-9]+)\) (panicked|ended by|check failed))", "(ID) $2");
}

// The path stays and only line and column go: "panicked at a.cpp:12:5:" becomes "panicked at
// a.cpp:L:C:".
std::string mask_source_positions(const std::string& text) {
    return replace_matches(text, R"((panicked|check failed) at ([^:\n]+):[0-9]+:[0-9]+:)",
                           "$1 at $2:L:C:");
}

std::string masked(const std::string& text) {
    return mask_source_positions(mask_thread_ids(mask_times(text)));
}

// Brackets show where each argument ends: "a" and "b c" give "[a][b c]". An empty list gives "[]",
// as does a single empty argument.
std::string shown(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += "[" + argument + "]";
    }
    return text.empty() ? "[]" : text;
}

// The failure's TestAbort is swallowed here, and what it prints meanwhile goes to a buffer that
// nobody reads.
void consume_backtrace_note() {
    const quor_runtime::ScopedCapture discard(std::make_shared<quor_runtime::CaptureBuffer>());
    try {
        quor_runtime::fail("consuming the backtrace note");
    } catch (const quor_runtime::TestAbort&) {
    }
}

}  // namespace quor_harness_testing
