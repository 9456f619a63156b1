#include "runner.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "completion_queue.hpp"
#include "exit_guard.hpp"
#include "invocation.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/thread.hpp"

namespace quor_harness {
namespace {

using Clock = std::chrono::steady_clock;

// The memory a test's thread runs on: its stack and its alternate signal stack.
struct WorkerMemory {
    std::span<std::byte> stack;
    std::span<std::byte> signal_stack;
};

struct RunningTest {
    std::size_t position;
    quor_runtime::Thread thread;
    Clock::time_point started;
    WorkerMemory memory;
    bool warned = false;
};

// The worker threads' memory, reused from one test to the next: it goes back to the pool once
// its thread has been joined. A reused stack keeps the pages its earlier tests touched, where a
// stack of the system's would have them handed back to the kernel and faulted in again.
class WorkerMemoryPool {
public:
    explicit WorkerMemoryPool(std::size_t stack_size) : stack_size_(stack_size) {}

    // Throws std::system_error when no more memory can be mapped.
    WorkerMemory take() {
        if (free_.empty()) {
            Owned owned{quor_runtime::ThreadStack(stack_size_),
                        std::make_unique<std::byte[]>(signal_stack_size_)};
            free_.push_back({owned.stack.memory(), {owned.signal_stack.get(), signal_stack_size_}});
            owned_.push_back(std::move(owned));
        }
        const WorkerMemory memory = free_.back();
        free_.pop_back();
        return memory;
    }
    void give_back(const WorkerMemory& memory) { free_.push_back(memory); }

private:
    struct Owned {
        quor_runtime::ThreadStack stack;
        std::unique_ptr<std::byte[]> signal_stack;
    };
    std::size_t stack_size_;
    std::size_t signal_stack_size_ = quor_runtime::signal_stack_size();
    std::vector<Owned> owned_;
    std::vector<WorkerMemory> free_;
};

class Run {
public:
    Run(const Selection& selection, const RunOptions& options, Reporter& reporter, RunState& state)
        : selection_(selection), options_(options), reporter_(reporter), state_(state),
          results_(selection.tests.size()),
          completions_(std::max<std::size_t>(options.thread_count, 1)),
          worker_memory_(options.stack_size.value_or(quor_runtime::default_stack_size())) {}

    WriteResult execute() {
        quor_runtime::install_crash_reporting();
        const auto started = Clock::now();
        state_.total = selection_.tests.size();
        state_.filtered_out = selection_.filtered_out;
        status_ = reporter_.run_started({.test_count = selection_.tests.size(),
                                         .thread_count = options_.thread_count,
                                         .shuffle_seed = options_.shuffle_seed});
        while (true) {
            start_tests();
            join_finished_threads();
            if (running_.empty()) {
                break;
            }
            if (const auto done = next_completion()) {
                finish(*done);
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
            std::optional<WorkerMemory> memory;
            try {
                memory = worker_memory_.take();
                running_.push_back(
                    {position, spawn_worker(position, *memory), Clock::now(), *memory});
                exit_guard_.test_started(test.entry->name);
            } catch (const std::system_error& error) {
                if (memory) {
                    worker_memory_.give_back(*memory);
                }
                report(CompletedTest{
                    test.entry,
                    FailedWithMessage{std::string("the test's thread could not be started: ")
                                      + error.what()},
                    "",
                    {}});
            }
        }
    }

    // The position of the next test to end, or nothing when a test is due to be reported as
    // still running first. While one test runs, this thread waits for that test's thread to
    // end, as a bare loop of threads would: the worker then wakes nobody, and this thread sleeps
    // once per test instead of twice (once for the result, once more for the join).
    std::optional<std::size_t> next_completion() {
        const auto deadline = next_warning_time();
        if (running_.size() != 1) {
            return completions_.pop_until(deadline);
        }
        RunningTest& only = running_.front();
        const std::optional<bool> joined =
            deadline ? only.thread.join_until(*deadline) : only.thread.join();
        if (!joined) {
            return std::nullopt;
        }
        // Its result was handed over before its thread ended, unless the thread ended some
        // other way than by returning.
        if (const auto done = completions_.pop_until(Clock::time_point{})) {
            return done;
        }
        results_[only.position] =
            CompletedTest{selection_.tests[only.position].entry,
                          FailedWithMessage{"the test's thread ended before the test returned"},
                          "",
                          {}};
        return only.position;
    }

    bool stopped_by_failure() const { return options_.fail_fast && state_.failed > 0; }

    // Everything the worker needs is made here, on this thread, so that the worker itself
    // allocates nothing to run a test that allocates nothing.
    quor_runtime::Thread spawn_worker(std::size_t position, const WorkerMemory& memory) {
        const TestEntry& entry = *selection_.tests[position].entry;
        if (options_.isolation) {
            // The test's own process gets the stack size; this thread only waits for it.
            return quor_runtime::spawn(
                [this, position, &entry] {
                    results_[position] =
                        run_test_in_child(entry, {.capture = options_.capture,
                                                  .stack_size = options_.stack_size,
                                                  .time_limit = options_.isolation->time_limit});
                    completions_.push(position);
                },
                {.name = std::string(entry.name)});
        }
        auto capture = options_.capture ? std::make_shared<quor_runtime::CaptureBuffer>() : nullptr;
        return quor_runtime::spawn(
            [this, position, &entry, capture = std::move(capture)] {
                results_[position] = run_test_here(entry, capture);
                completions_.push(position);
            },
            {.name = std::string(entry.name),
             .stack = memory.stack,
             .signal_stack = memory.signal_stack});
    }

    void finish(std::size_t position) {
        const auto found = std::ranges::find(running_, position, &RunningTest::position);
        CompletedTest done = std::move(*results_[position]);
        if (options_.thread_count > 1 && done.duration >= busy_test) {
            join(*found);
        } else {
            finished_.push_back(std::move(*found));
        }
        running_.erase(found);
        results_[position].reset();
        exit_guard_.test_ended(done.entry->name);
        if (options_.ensure_time) {
            done = with_time_limit(std::move(done), *options_.ensure_time);
        }
        report(done);
    }

    void join(RunningTest& test) {
        (void)test.thread.join();
        worker_memory_.give_back(test.memory);
    }

    void join_finished_threads() {
        for (RunningTest& test : finished_) {
            join(test);
        }
        finished_.clear();
    }

    void report(const CompletedTest& test) {
        state_.record(test.result);
        if (status_) {
            status_ = reporter_.test_finished(test, state_);
        }
    }

    std::optional<Clock::time_point> next_warning_time() const {
        std::optional<Clock::time_point> earliest;
        for (const RunningTest& test : running_) {
            if (!test.warned) {
                const auto due = test.started + options_.still_running_after;
                earliest = earliest ? std::min(*earliest, due) : due;
            }
        }
        return earliest;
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

    const Selection& selection_;
    const RunOptions& options_;
    Reporter& reporter_;
    RunState& state_;
    WriteResult status_;
    ExitGuard exit_guard_;
    // With several threads and tests that keep the cores busy, a test's thread is joined as
    // soon as its end is known, before anything else: this thread then wakes when the core is
    // free, where the next test will start, instead of taking the core of another running test
    // for its work while the freed one idles. Otherwise (one thread, or tests too short to keep
    // a core) the next test starts first, and the join then finds the thread ended, sparing a
    // sleep.
    static constexpr std::chrono::microseconds busy_test{100};
    std::size_t next_ = 0;
    // Declared before the threads, so that they outlive them.
    std::vector<std::optional<CompletedTest>> results_;  // by position, while being handed over
    CompletionQueue completions_;
    WorkerMemoryPool worker_memory_;
    std::vector<RunningTest> running_;
    std::vector<RunningTest> finished_;  // ended, not joined yet
};

}  // namespace

WriteResult run_tests(const Selection& selection, const RunOptions& options, Reporter& reporter,
                      RunState& state) {
    return Run(selection, options, reporter, state).execute();
}

}  // namespace quor_harness
