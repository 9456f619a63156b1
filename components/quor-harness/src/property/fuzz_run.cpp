#include "property/fuzz_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "property/fuzz_engine.hpp"
#include "property/input_files.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/process.hpp"
#include "quor/runtime/running_test.hpp"

namespace quor_harness {
namespace {

namespace fs = std::filesystem;

// How the engine's process ended, where the engine does not say it with a file.
enum class EngineEnd : int { Running, TimeUp, Failed, Skipped };

// A page shared with the engine's process.
struct Shared {
    std::atomic<std::uint64_t> inputs{0};
    std::atomic<EngineEnd> end{EngineEnd::Running};
    std::size_t skip_reason_size = 0;
    char skip_reason[2048] = {};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<EngineEnd>::is_always_lock_free);

// What the input function needs on the engine's process, which calls a plain function.
struct Engine {
    const FuzzInputRun* run;
    Shared* shared;
    std::optional<quor_runtime::ScopedCapture> silence;
};
Engine* engine = nullptr;  // only on the engine's process
volatile sig_atomic_t cpu_time_used = 0;

void on_cpu_time_used(int /*signal*/) {
    cpu_time_used = 1;
}

constexpr std::uint64_t inputs_per_silence = 256;

int one_input(const std::uint8_t* data, std::size_t size) {
    if (cpu_time_used != 0) {
        engine->shared->end = EngineEnd::TimeUp;
        ::_exit(0);
    }
    // What the cases print goes nowhere; renewed now and then, so that it is not kept.
    if (engine->shared->inputs.fetch_add(1) % inputs_per_silence == 0) {
        engine->silence.reset();
        engine->silence.emplace(std::make_shared<quor_runtime::CaptureBuffer>());
    }
    try {
        switch ((*engine->run)(std::span(data, size))) {
            case FuzzInputEnd::Passed: return 0;
            case FuzzInputEnd::Discarded: return -1;
            case FuzzInputEnd::Failed:
                // A crash to the engine, which saves the input and ends the process.
                engine->shared->end = EngineEnd::Failed;
                std::abort();
        }
    } catch (const quor_runtime::TestSkip& skip) {
        Shared& shared = *engine->shared;
        shared.skip_reason_size = std::min(skip.reason().size(), sizeof shared.skip_reason);
        std::memcpy(shared.skip_reason, skip.reason().data(), shared.skip_reason_size);
        shared.end = EngineEnd::Skipped;
        ::_exit(0);
    }
    return 0;
}

std::vector<std::string> engine_arguments(const FuzzRequest& request, const std::string& corpus,
                                          const std::string& found) {
    const auto program = quor_runtime::arguments();
    const auto input_seconds = std::max<std::int64_t>(
        1, std::chrono::ceil<std::chrono::seconds>(request.input_time_limit).count());
    return {
        program.empty() ? std::string("tests") : program.front(),
        fmt::format("-artifact_prefix={}/", found),
        fmt::format("-timeout={}", input_seconds),
        fmt::format("-seed={}", 1 + request.seed % 2'147'483'646),
        // Comparisons that come closer to equal count as progress: magic values and tags.
        "-use_value_profile=1",
        // The harness keeps memory from one case to the next on purpose.
        "-detect_leaks=0",
        corpus,
    };
}

// The engine's process: fuzzes until its CPU time is used, then ends. What it prints goes to
// `log`.
[[noreturn]] void be_engine(const FuzzRequest& request, const FuzzInputRun& run, Shared& shared,
                            int log, pid_t parent, const std::string& corpus,
                            const std::string& found) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
        ::_exit(quor_runtime::failure_exit_status);
    }
    // The engine handles the crashes, the time limits and the signals that stop it.
    quor_runtime::give_back_signals();
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
    engine = new Engine{.run = &run, .shared = &shared, .silence = std::nullopt};

    struct sigaction action {};
    action.sa_handler = &on_cpu_time_used;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGPROF, &action, nullptr);
    // The process's CPU time, all its threads, user and system.
    itimerval limit{};
    limit.it_value.tv_sec = static_cast<time_t>(request.cpu_time.count());
    ::setitimer(ITIMER_PROF, &limit, nullptr);

    std::vector<std::string> arguments = engine_arguments(request, corpus, found);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    char** argv_start = argv.data();
    const int status = fuzz_driver()(&argc, &argv_start, &one_input);
    ::_exit(status == 0 ? quor_runtime::failure_exit_status : status);
}

// A folder of its own for one run, removed with everything in it.
class WorkFolder {
public:
    WorkFolder() {
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern = fmt::format(
            "{}/quor-fuzz-XXXXXX", temporary != nullptr && *temporary != '\0' ? temporary : "/tmp");
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = std::move(pattern);
        } else {
            error_ = errno;
        }
    }
    ~WorkFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] int error() const { return error_; }

private:
    std::string path_;
    int error_ = 0;
};

bool holds_a_file(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error)) {
            return true;
        }
    }
    return false;
}

std::string hex_hash(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3;
    }
    return fmt::format("{:016x}", hash);
}

std::expected<void, std::string> write_seeds(const std::string& corpus,
                                             const std::vector<std::string>& seeds) {
    for (const std::string& seed : seeds) {
        const std::string path = fmt::format("{}/seed-{}", corpus, hex_hash(seed));
        if (auto written = write_whole_file(path, seed); !written) {
            return std::unexpected(fmt::format("the corpus's file {} cannot be written: {}", path,
                                               std::strerror(written.error())));
        }
    }
    return {};
}

// libFuzzer's files of an input that failed, by what it calls them.
std::optional<FuzzFound> finding_in(const std::string& found, std::uint64_t inputs,
                                    bool property_failed) {
    constexpr std::pair<std::string_view, FuzzFinding> kinds[] = {
        {"crash-", FuzzFinding::Crash},
        {"timeout-", FuzzFinding::Hang},
        {"oom-", FuzzFinding::OutOfMemory},
        {"leak-", FuzzFinding::Crash},
    };
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(found, error)) {
        const std::string name = entry.path().filename().string();
        for (const auto& [prefix, finding] : kinds) {
            if (!name.starts_with(prefix)) {
                continue;
            }
            auto bytes = read_whole_file(entry.path().string());
            if (!bytes) {
                continue;
            }
            return FuzzFound{.finding = property_failed ? FuzzFinding::Failure : finding,
                             .bytes = std::move(*bytes),
                             .inputs = inputs};
        }
    }
    return std::nullopt;
}

// Reads what the engine's process prints, keeping its end, until the process ends.
struct EngineWait {
    std::string log_tail;
    int wait_status = 0;
};

constexpr std::size_t log_tail_size = 4096;

EngineWait wait_for_engine(pid_t process, int log) {
    EngineWait waited;
    const int ended_fd = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
    bool log_open = true;
    bool ended = false;
    while (ended_fd >= 0 ? !ended : log_open) {
        pollfd watched[2] = {{.fd = log_open ? log : -1, .events = POLLIN, .revents = 0},
                             {.fd = ended_fd, .events = POLLIN, .revents = 0}};
        const int ready = ::poll(watched, ended_fd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR) {
            ::kill(process, SIGKILL);
            break;
        }
        if (ready <= 0) {
            continue;
        }
        ended = ended_fd >= 0 && watched[1].revents != 0;
        char block[4096];
        while (log_open) {
            const ssize_t count = ::read(log, block, sizeof block);
            if (count > 0) {
                waited.log_tail.append(block, static_cast<std::size_t>(count));
                if (waited.log_tail.size() > 2 * log_tail_size) {
                    waited.log_tail.erase(0, waited.log_tail.size() - log_tail_size);
                }
            } else if (count == 0) {
                log_open = false;
            } else if (errno != EINTR) {
                break;
            }
        }
    }
    if (ended_fd >= 0) {
        ::close(ended_fd);
    }
    while (::waitpid(process, &waited.wait_status, 0) < 0 && errno == EINTR) {
    }
    if (waited.log_tail.size() > log_tail_size) {
        waited.log_tail.erase(0, waited.log_tail.size() - log_tail_size);
    }
    return waited;
}

std::string ending_of(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        return fmt::format("was ended by signal {}", WTERMSIG(wait_status));
    }
    return fmt::format("exited with status {}",
                       WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1);
}

FuzzError error_of(std::string_view what, int error) {
    return FuzzError{fmt::format("{}: {}", what, std::strerror(error))};
}

// The shared page, unmapped with it.
struct SharedPage {
    Shared* shared = nullptr;

    SharedPage() {
        void* page = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED) {
            shared = new (page) Shared();
        }
    }
    ~SharedPage() {
        if (shared != nullptr) {
            shared->~Shared();
            ::munmap(shared, sizeof(Shared));
        }
    }
    SharedPage(const SharedPage&) = delete;
    SharedPage& operator=(const SharedPage&) = delete;
};

}  // namespace

std::string file_name_of(std::string_view property) {
    std::string name(property);
    for (char& c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                          || c == '_' || c == '-' || c == '.';
        if (!kept) {
            c = '_';
        }
    }
    return name;
}

FuzzOutcome fuzz(const FuzzRequest& request, const FuzzInputRun& run) {
    const WorkFolder work;
    if (work.path().empty()) {
        return error_of("the fuzzing's temporary folder cannot be created", work.error());
    }
    const std::string corpus =
        request.corpus ? fmt::format("{}/{}", *request.corpus, file_name_of(request.property))
                       : work.path() + "/corpus";
    if (auto made = make_folders(corpus); !made) {
        return error_of(fmt::format("the corpus's folder {} cannot be created", corpus),
                        made.error());
    }
    const std::string found = work.path() + "/found";
    if (auto made = make_folders(found); !made) {
        return error_of(fmt::format("the folder {} cannot be created", found), made.error());
    }
    if (!holds_a_file(corpus)) {
        if (auto seeded = write_seeds(corpus, request.seeds); !seeded) {
            return FuzzError{std::move(seeded.error())};
        }
    }

    const SharedPage page;
    if (page.shared == nullptr) {
        return error_of("the fuzzing's shared page cannot be mapped", errno);
    }
    int log_fds[2];
    if (::pipe2(log_fds, O_CLOEXEC) != 0) {
        return error_of("the fuzzing's process cannot be started", errno);
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(log_fds[0]);
        ::close(log_fds[1]);
        return error_of("the fuzzing's process cannot be started", error);
    }
    if (child == 0) {
        ::close(log_fds[0]);
        be_engine(request, run, *page.shared, log_fds[1], parent, corpus, found);
    }
    ::close(log_fds[1]);
    const EngineWait waited = wait_for_engine(child, log_fds[0]);
    ::close(log_fds[0]);

    Shared& shared = *page.shared;
    const std::uint64_t inputs = shared.inputs.load();
    switch (shared.end.load()) {
        case EngineEnd::TimeUp:
            if (WIFEXITED(waited.wait_status) && WEXITSTATUS(waited.wait_status) == 0) {
                return FuzzPassed{inputs};
            }
            break;
        case EngineEnd::Skipped:
            return FuzzSkipped{std::string(shared.skip_reason, shared.skip_reason_size)};
        case EngineEnd::Running:
        case EngineEnd::Failed: break;
    }
    if (auto finding = finding_in(found, inputs, shared.end.load() == EngineEnd::Failed)) {
        return std::move(*finding);
    }
    return FuzzError{
        fmt::format("the fuzzing's process {} after {} inputs, having saved no input; "
                    "the end of what it printed:\n{}",
                    ending_of(waited.wait_status), inputs, waited.log_tail)};
}

}  // namespace quor_harness
