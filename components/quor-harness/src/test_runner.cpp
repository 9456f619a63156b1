/*
 * Runs the selected tests on worker threads and passes what happens to the reporter and the
 * optional log. One loop on the calling thread starts tests up to the thread count, then waits for
 * a completion or for the next slow-test warning to fall due. Workers hand back results only
 * through completions_; the tally, the reporter, the log and running_ are used by the calling
 * thread alone, so they need no lock here. The first failed write stays in status_, which stops
 * new tests and further reports, while tests already running are still joined and counted.
 */
#include "quor-harness/src/test_runner.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "quor-harness/src/completion_queue.hpp"
#include "quor-harness/src/exit_guard.hpp"
#include "quor-harness/src/test_invocation.hpp"
#include "quor-runtime/src/crash.hpp"
#include "quor-runtime/src/thread.hpp"

namespace quor_harness {
namespace {

using Clock = std::chrono::steady_clock;

struct Completion {
    std::size_t position;  // in the selection
    CompletedTest test;
};

struct RunningTest {
    std::size_t position;
    quor_runtime::Thread thread;
    Clock::time_point started;
    bool warned = false;
};

class Run {
public:
    Run(const Selection& selection, const RunOptions& options, Reporter& reporter, LogFile* log,
        RunState& state)
        : selection_(selection), options_(options), reporter_(reporter), log_(log),
          state_(state) {}

    WriteResult execute() {
        quor_runtime::install_crash_reporting();
        const auto started = Clock::now();
        state_.total = selection_.tests.size();
        state_.filtered_out = selection_.filtered_out;
        status_ = reporter_.run_started({.test_count = selection_.tests.size(),
                                         .thread_count = options_.thread_count,
                                         .shuffle_seed = options_.shuffle_seed});
        // Ends only when start_tests has left no worker running, so every started thread is joined
        // before the elapsed time is taken and before the Run that the workers point to goes away.
        while (true) {
            start_tests();
            if (running_.empty()) {
                break;
            }
            if (auto done = completions_.pop_until(next_warning_time())) {
                finish(std::move(*done));
            } else {
                warn_about_slow_tests();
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
        // Checked again before each test, since an ignored test or a failed spawn is reported
        // inside this loop and can change status_ or the failure count without taking a slot.
        while (status_ && !stopped_by_failure() && next_ < selection_.tests.size()
               && running_.size() < options_.thread_count) {
            const std::size_t position = next_++;
            const SelectedTest& test = selection_.tests[position];
            status_ = reporter_.test_started(*test.entry);
            if (!status_) {
                return;
            }
            if (!test.run) {
                report(CompletedTest{test.entry, Ignored{test.ignore_message}, "", {}});
                continue;
            }
            try {
                // The worker may push its completion before its entry is in running_. finish still
                // finds the entry, because it runs on this same thread, after the push_back.
                running_.push_back({position, spawn_worker(position), Clock::now()});
                exit_guard_.test_started(test.entry->name);
            } catch (const std::system_error& error) {
                // Only this test fails, and the loop goes on. The exception came before running_
                // and the exit guard knew of the test, so it is reported directly and not through
                // finish.
                report(CompletedTest{
                    test.entry,
                    FailedWithMessage{std::string("the test's thread could not be started: ")
                                      + error.what()},
                    "",
                    {}});
            }
        }
    }

    bool stopped_by_failure() const { return options_.fail_fast && state_.failed > 0; }

    quor_runtime::Thread spawn_worker(std::size_t position) {
        const TestEntry& entry = *selection_.tests[position].entry;
        if (options_.isolation) {
            // The test's own process gets the stack size; this thread only waits for it.
            return quor_runtime::spawn(
                [this, position, &entry] {
                    completions_.push(
                        {position,
                         run_test_in_child(entry, {.capture = options_.capture,
                                                   .stack_size = options_.stack_size,
                                                   .time_limit = options_.isolation->time_limit})});
                },
                {.name = std::string(entry.name)});
        }
        return quor_runtime::spawn(
            [this, position, &entry, capture = options_.capture] {
                completions_.push({position, run_test_here(entry, capture)});
            },
            {.name = std::string(entry.name), .stack_size = options_.stack_size});
    }

    void finish(Completion done) {
        // Completions arrive in any order, so the entry is found by its position in the selection,
        // which no other running test shares.
        const auto found = std::ranges::find(running_, done.position, &RunningTest::position);
        found->thread.join();
        running_.erase(found);
        exit_guard_.test_ended(done.test.entry->name);
        if (options_.ensure_time) {
            // Applied before report, so that the tally, the reporter and the log all see the
            // changed result.
            done.test = with_time_limit(std::move(done.test), *options_.ensure_time);
        }
        report(done.test);
    }

    void report(const CompletedTest& test) {
        // Counted even after a write has failed, and before the reporter is called, because the
        // reporter is given a state that includes this test.
        state_.record(test);
        if (status_) {
            status_ = reporter_.test_finished(test, state_);
        }
        if (status_ && log_ != nullptr) {
            status_ = log_->record(test);
        }
    }

    // With one thread there is no warning: the line of the running test is already begun.
    std::optional<Clock::time_point> next_warning_time() const {
        std::optional<Clock::time_point> earliest;
        if (options_.thread_count == 1) {
            return earliest;
        }
        for (const RunningTest& test : running_) {
            // A test already warned about sets no deadline; its due time has passed and would end
            // every later wait at once.
            if (!test.warned) {
                const auto due = test.started + options_.still_running_after;
                earliest = earliest ? std::min(*earliest, due) : due;
            }
        }
        return earliest;
    }

    void warn_about_slow_tests() {
        const auto now = Clock::now();
        // The report names the configured threshold, cut to whole seconds, and not the time the
        // test has really taken.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(options_.still_running_after);
        for (RunningTest& test : running_) {
            if (!test.warned && test.started + options_.still_running_after <= now) {
                // Set even when nothing can be written any more, so that next_warning_time moves
                // on to the other tests.
                test.warned = true;
                if (status_) {
                    status_ = reporter_.test_still_running(
                        *selection_.tests[test.position].entry, seconds);
                }
            }
        }
    }

    const Selection& selection_;
    const RunOptions& options_;
    Reporter& reporter_;
    LogFile* log_;
    RunState& state_;
    WriteResult status_;
    ExitGuard exit_guard_;
    std::size_t next_ = 0;
    // Declared before the running threads, so that it outlives them.
    CompletionQueue<Completion> completions_;
    std::vector<RunningTest> running_;
};

}  // namespace

WriteResult run_tests(const Selection& selection, const RunOptions& options, Reporter& reporter,
                      LogFile* log, RunState& state) {
    return Run(selection, options, reporter, log, state).execute();
}

}  // namespace quor_harness
