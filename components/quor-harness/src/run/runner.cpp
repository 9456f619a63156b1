#include "run/runner.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "quor/runtime/capture.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/thread.hpp"
#include "run/completion_queue.hpp"
#include "run/exit_guard.hpp"
#include "run/join_policy.hpp"
#include "run/left_running.hpp"
#include "run/stack_pool.hpp"
#include "verdict/invocation.hpp"
#include "verdict/time_verdict.hpp"

namespace quor_harness {
namespace {

using Clock = std::chrono::steady_clock;
using Completion = CompletionQueue::Completion;

// How often, at most, the runner looks whether a test took a signal from the harness: a look
// costs a system call per signal, too much to pay after every test.
constexpr auto signal_check_interval = std::chrono::milliseconds(100);

struct RunningTest {
    std::size_t position;
    quor_runtime::Thread thread;
    WorkerMemory memory;
    // What the test has printed so far; null when its output is not captured here.
    std::shared_ptr<quor_runtime::CaptureBuffer> capture;
    Clock::time_point started;
    bool warned = false;
    bool past_time_limit = false;
    // In-process: the test is given up this long after it started.
    std::optional<std::chrono::seconds> time_limit = std::nullopt;
    // The test's tries before this one, each failed, when this is a retry.
    std::vector<FailedTry> earlier_tries = {};
};

class Run {
public:
    Run(const Selection& selection, const RunOptions& options, Reporter& reporter, RunState& state)
        : selection_(selection), options_(options), reporter_(reporter), state_(state),
          completions_(std::make_shared<CompletionQueue>(options.thread_count)),
          worker_memory_(options.stack_size.value_or(quor_runtime::default_stack_size())),
          property_(options.property ? options.property
                                     : std::make_shared<const PropertySettings>()) {}

    // Only when the run was cut short by an exception: every thread ends before the memory it
    // runs on goes, whatever the order of the members.
    ~Run() {
        for (RunningTest& test : running_) {
            join(test);
        }
        join_ended_threads();
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    WriteResult execute() {
        quor_runtime::install_crash_reporting();
        signals_checked_ = Clock::now();
        const auto started = Clock::now();
        state_.total = selection_.tests.size();
        state_.filtered_out = selection_.filtered_out;
        state_.flaky_fails_run = options_.flaky_fails;
        status_ = reporter_.run_started({.test_count = selection_.tests.size(),
                                         .thread_count = options_.thread_count,
                                         .shuffle_seed = options_.shuffle_seed});
        while (true) {
            start_tests();
            join_ended_threads();
            if (running_.empty()) {
                break;
            }
            take_back_signals_when_due();
            if (auto done = next_completion()) {
                finish(std::move(*done));
            } else {
                warn_about_slow_tests();
                give_up_tests_past_their_time_limit();
            }
        }
        state_.elapsed = Clock::now() - started;
        if (!status_) {
            return status_;
        }
        return reporter_.run_finished(state_);
    }

private:
    void start_tests() {
        while (status_ && !stopped_by_failure() && next_ < selection_.tests.size()
               && running_.size() < options_.thread_count && !waits_for_running_tests()) {
            const std::size_t position = next_++;
            const SelectedTest& test = selection_.tests[position];
            status_ = reporter_.test_started(*test.entry);
            if (!status_) {
                return;
            }
            if (!test.run) {
                report(CompletedTest{test.entry, ignored_with(test.ignore_message), "", {}});
                continue;
            }
            start_try(position, {});
        }
    }

    // An exclusive test runs alone: it waits for the tests before it to end, and the tests
    // after it wait for it. A retry of it starts as its failed try ends, with nothing else
    // running.
    bool waits_for_running_tests() const {
        if (running_.empty()) {
            return false;
        }
        const SelectedTest& test = selection_.tests[next_];
        return (test.run && test.entry->exclusive)
               || std::ranges::any_of(running_, [&](const RunningTest& running) {
                      return selection_.tests[running.position].entry->exclusive;
                  });
    }

    // Starts a try of the test at `position`, after `earlier_tries`.
    void start_try(std::size_t position, std::vector<FailedTry> earlier_tries) {
        const TestEntry& entry = *selection_.tests[position].entry;
        // Before its thread starts, so that an exit from any thread the test starts finds it
        // running.
        exit_guard_.test_started(entry.name);
        std::optional<WorkerMemory> memory;
        try {
            memory = worker_memory_.take();
            running_.push_back(start_worker(position, *memory));
            running_.back().earlier_tries = std::move(earlier_tries);
        } catch (const std::system_error& error) {
            exit_guard_.test_ended(entry.name);
            if (memory) {
                worker_memory_.give_back(*memory);
            }
            report(CompletedTest{
                .entry = &entry,
                .result =
                    FailedWithNote{.note = std::string("the test's thread could not be started: ")
                                           + error.what()},
                .output = "",
                .duration = {},
                .earlier_tries = std::move(earlier_tries)});
        }
    }

    // Everything the worker needs is made here, on this thread, so that the worker itself
    // allocates nothing to run a test that allocates nothing. The worker uses nothing of this
    // run's but the completion queue, which it shares: it may outlive the run.
    RunningTest start_worker(std::size_t position, const WorkerMemory& memory) {
        const TestEntry& entry = *selection_.tests[position].entry;
        const auto time_limit = entry.time_limit ? entry.time_limit : options_.time_limit;
        if (options_.isolate) {
            // The test's own process gets the stack size, and is killed at its time limit by
            // the thread that waits for it; this thread only waits for it.
            const ChildRequest request{.capture = options_.capture,
                                       .stack_size = options_.stack_size,
                                       .time_limit = time_limit,
                                       .property = property_};
            auto thread = quor_runtime::spawn(
                [completions = completions_, position, &entry, request] {
                    completions->hand_over(position, run_test_in_child(entry, request));
                },
                {.name = std::string(entry.name)});
            return {position, std::move(thread), memory, nullptr, Clock::now()};
        }
        auto capture = options_.capture ? std::make_shared<quor_runtime::CaptureBuffer>() : nullptr;
        auto thread = quor_runtime::spawn(
            [completions = completions_, position, &entry, capture, property = property_,
             time_limit] {
                completions->hand_over(position,
                                       run_test_here(entry, capture, *property,
                                                     waiting_deadline(Clock::now(), time_limit)));
            },
            {.name = std::string(entry.name),
             .stack = memory.stack,
             .signal_stack = memory.signal_stack});
        return {.position = position,
                .thread = std::move(thread),
                .memory = memory,
                .capture = std::move(capture),
                .started = Clock::now(),
                .time_limit = time_limit};
    }

    // The next test to end, or nothing when a test is due to be reported as still running or
    // to be given up first.
    std::optional<Completion> next_completion() {
        const auto deadline = next_deadline();
        if (how_to_wait(running_.size()) == Wait::TakeTheNextResult) {
            return completions_->pop_until(deadline);
        }
        RunningTest& only = running_.front();
        const std::optional<bool> joined =
            deadline ? only.thread.join_until(*deadline) : only.thread.join();
        if (!joined) {
            return std::nullopt;
        }
        // Its result was handed over before its thread ended, unless the thread ended some
        // other way than by returning.
        if (auto done = completions_->pop_until(Clock::time_point{})) {
            return done;
        }
        return Completion{
            only.position,
            CompletedTest{
                selection_.tests[only.position].entry,
                FailedWithNote{.note = "the test's thread ended before the test returned"},
                "",
                {}}};
    }

    // A flaky test that fails the run (QUOR_TEST_FLAKY_FAILS) stops it as a failed test does.
    bool stopped_by_failure() const { return options_.fail_fast && state_.run_failed(); }

    void finish(Completion completion) {
        const auto found = std::ranges::find(running_, completion.position, &RunningTest::position);
        CompletedTest done = std::move(completion.test);
        done.earlier_tries = std::move(found->earlier_tries);
        switch (when_to_join(options_.thread_count, done.duration)) {
            case JoinTime::AtOnce: join(*found); break;
            case JoinTime::AfterStartingTheNext: ended_.push_back(std::move(*found)); break;
        }
        running_.erase(found);
        exit_guard_.test_ended(done.entry->name);
        if (options_.ensure_time) {
            done = with_ensured_time(std::move(done), *options_.ensure_time);
        }
        if (!done.earlier_tries.empty()) {
            fail_a_skip_after_a_failed_try(done.result);
        }
        if (runs_again(done)) {
            status_ = reporter_.try_failed(done);
            if (status_) {
                done.earlier_tries.push_back(
                    FailedTry{std::move(done.result), std::move(done.output), done.duration});
                start_try(completion.position, std::move(done.earlier_tries));
                return;
            }
        }
        report(done);
    }

    // A failed try runs again while retries are left and the run is not stopping: no test
    // starts after a failed write, nor after the first failure under --fail-fast.
    bool runs_again(const CompletedTest& done) const {
        return is_failure(done.result) && done.earlier_tries.size() < options_.retries && status_
               && !stopped_by_failure();
    }

    // A retry that asks to be skipped does not undo the failure before it: the test did not pass.
    static void fail_a_skip_after_a_failed_try(TestResult& result) {
        const auto* skipped = std::get_if<Ignored>(&result);
        if (skipped == nullptr) {
            return;
        }
        std::string note =
            "the test asked to be skipped on a retry after a failed try, which fails it";
        if (skipped->message) {
            note.append(": ").append(*skipped->message);
        }
        result = FailedWithNote{.note = std::move(note)};
    }

    void join(RunningTest& test) {
        (void)test.thread.join();
        worker_memory_.give_back(test.memory);
    }

    void join_ended_threads() {
        for (RunningTest& test : ended_) {
            join(test);
        }
        ended_.clear();
    }

    void report(const CompletedTest& test) {
        state_.count(test);
        if (status_) {
            status_ = reporter_.test_finished(test, state_);
        }
    }

    std::optional<Clock::time_point> next_deadline() const {
        std::optional<Clock::time_point> earliest;
        const auto consider = [&](Clock::time_point due) {
            earliest = earliest ? std::min(*earliest, due) : due;
        };
        consider(signals_checked_ + signal_check_interval);
        for (const RunningTest& test : running_) {
            if (!test.warned) {
                consider(test.started + options_.still_running_after);
            }
            if (test.time_limit && !test.past_time_limit) {
                consider(test.started + *test.time_limit);
            }
        }
        return earliest;
    }

    // A test may have put back the default action of a signal that ends the process (or
    // ignored a fatal one): the harness takes it back, so that the next crash or signal is still
    // reported.
    void take_back_signals_when_due() {
        const auto now = Clock::now();
        if (now - signals_checked_ >= signal_check_interval) {
            quor_runtime::install_crash_reporting();
            signals_checked_ = now;
        }
    }

    void warn_about_slow_tests() {
        const auto now = Clock::now();
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(options_.still_running_after);
        for (RunningTest& test : running_) {
            if (!test.warned && test.started + options_.still_running_after <= now) {
                test.warned = true;
                if (status_) {
                    status_ = reporter_.test_still_running(*selection_.tests[test.position].entry,
                                                           seconds);
                }
            }
        }
    }

    // A test still running at its time limit fails, and the run goes on without it: its thread
    // cannot be stopped, so it is left running, with its memory and its capture, and it stays
    // registered with the exit guard. It no longer counts against the thread count.
    void give_up_tests_past_their_time_limit() {
        const auto now = Clock::now();
        for (auto test = running_.begin(); test != running_.end();) {
            if (!test->time_limit || test->past_time_limit
                || test->started + *test->time_limit > now) {
                ++test;
                continue;
            }
            test->past_time_limit = true;
            if (!completions_->give_up(test->position)) {
                ++test;  // it ended just in time: its result is waiting
                continue;
            }
            const std::string line =
                fmt::format("test still running after {} seconds", test->time_limit->count());
            // Not run again: its thread still runs, and may still hold what a retry needs.
            const CompletedTest given_up{
                .entry = selection_.tests[test->position].entry,
                .result = Failed{FailureKind::TimedOut, line},
                .output = with_final_line(test->capture ? test->capture->contents() : std::string(),
                                          line),
                .duration = now - test->started,
                .earlier_tries = std::move(test->earlier_tries)};
            leave_running(std::move(test->thread), worker_memory_.release(test->memory));
            test = running_.erase(test);
            report(given_up);
        }
    }

    const Selection& selection_;
    const RunOptions& options_;
    Reporter& reporter_;
    RunState& state_;
    WriteResult status_;
    ExitGuard exit_guard_;
    std::size_t next_ = 0;
    Clock::time_point signals_checked_;
    std::shared_ptr<CompletionQueue> completions_;
    WorkerMemoryPool worker_memory_;
    std::vector<RunningTest> running_;
    std::vector<RunningTest> ended_;  // their threads not joined yet
    // Shared with the workers, which may outlive the run.
    std::shared_ptr<const PropertySettings> property_;
};

}  // namespace

WriteResult run_tests(const Selection& selection, const RunOptions& options, Reporter& reporter,
                      RunState& state) {
    return Run(selection, options, reporter, state).execute();
}

}  // namespace quor_harness
