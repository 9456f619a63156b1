#include "property/fuzz_run.hpp"

#include <signal.h>
#include <sys/mman.h>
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

#include "process/record.hpp"
#include "process/watch.hpp"
#include "property/fuzz_engine.hpp"
#include "property/input_files.hpp"
#include "quor/harness/output_sink.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/crash.hpp"
#include "quor/runtime/process.hpp"
#include "quor/runtime/test_context.hpp"

namespace quor_harness {
namespace {

namespace fs = std::filesystem;

// The count of inputs run, on a page shared with the engine's process: it is read however that
// process ended, a crash that the engine handles too, where no record is handed back.
struct InputCount {
    std::atomic<std::uint64_t> inputs{0};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// How the engine's process ended by itself, in the record it hands back (process/record.hpp):
// "time-up", "failed" (the property failed on an input, which the engine then saves as a crash's)
// or "skipped" (the property asked to be skipped), with the skip's reason. A process that ends
// otherwise hands back none, and the engine's files say what it found.
constexpr std::string_view engine_header_name = "quor-fuzz-result";
constexpr std::string_view engine_header_version = "1";

enum class EngineEnd { TimeUp, Failed, Skipped };

constexpr std::pair<EngineEnd, std::string_view> engine_end_names[] = {
    {EngineEnd::TimeUp, "time-up"},
    {EngineEnd::Failed, "failed"},
    {EngineEnd::Skipped, "skipped"},
};

std::string_view name_of(EngineEnd end) {
    for (const auto& [named, name] : engine_end_names) {
        if (named == end) {
            return name;
        }
    }
    return "";
}

struct EngineRecord {
    EngineEnd end;
    std::string reason;
};

std::optional<EngineRecord> engine_record_of(std::string_view record) {
    RecordReader reader(record);
    if (reader.word(engine_header_name) != engine_header_version) {
        return std::nullopt;
    }
    const auto end = reader.word("end");
    const auto reason = reader.text("reason");
    if (!end || !reason || !reader.at_end()) {
        return std::nullopt;
    }
    for (const auto& [named, name] : engine_end_names) {
        if (name == *end) {
            return EngineRecord{named, std::string(*reason)};
        }
    }
    return std::nullopt;
}

// What the input function needs on the engine's process, which calls a plain function.
struct Engine {
    const FuzzInputRun* run;
    InputCount* count;
    int record_fd;
    std::optional<quor_runtime::ScopedCapture> silence;
};
Engine* engine = nullptr;  // only on the engine's process
volatile sig_atomic_t cpu_time_used = 0;

void on_cpu_time_used(int /*signal*/) {
    cpu_time_used = 1;
}

void hand_back(EngineEnd end, std::string_view reason = {}) {
    std::string record;
    append_word(record, engine_header_name, engine_header_version);
    append_word(record, "end", name_of(end));
    append_text(record, "reason", reason);
    (void)write_all(engine->record_fd, record);
}

constexpr std::uint64_t inputs_per_silence = 256;

int one_input(const std::uint8_t* data, std::size_t size) {
    if (cpu_time_used != 0) {
        hand_back(EngineEnd::TimeUp);
        ::_exit(0);
    }
    // What the cases print goes nowhere; renewed now and then, so that it is not kept.
    if (engine->count->inputs.fetch_add(1) % inputs_per_silence == 0) {
        engine->silence.reset();
        engine->silence.emplace(std::make_shared<quor_runtime::CaptureBuffer>());
    }
    try {
        switch ((*engine->run)(std::span(data, size))) {
            case FuzzInputEnd::Passed: return 0;
            case FuzzInputEnd::Discarded: return -1;
            case FuzzInputEnd::Failed:
                // A crash to the engine, which saves the input and ends the process.
                hand_back(EngineEnd::Failed);
                std::abort();
        }
    } catch (const quor_runtime::TestSkip& skip) {
        hand_back(EngineEnd::Skipped, skip.reason());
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
// `output`; how it ended by itself, to `record`.
[[noreturn]] void be_engine(const FuzzRequest& request, const FuzzInputRun& run, InputCount& count,
                            Pipe& output, Pipe& record, const std::string& corpus,
                            const std::string& found) {
    // The engine handles the crashes, the time limits and the signals that stop it.
    quor_runtime::give_back_signals();
    output.read.reset();
    record.read.reset();
    ::dup2(output.write.get(), STDOUT_FILENO);
    ::dup2(output.write.get(), STDERR_FILENO);
    output.write.reset();
    engine = new Engine{
        .run = &run, .count = &count, .record_fd = record.write.get(), .silence = std::nullopt};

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
    argv.reserve(arguments.size() + 1);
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

// The end of what the engine's process printed, for a report of its failing.
constexpr std::size_t log_tail_size = 4096;

std::string_view tail_of(std::string_view log) {
    return log.substr(log.size() - std::min(log.size(), log_tail_size));
}

FuzzError error_of(std::string_view what, int error) {
    return FuzzError{fmt::format("{}: {}", what, std::strerror(error))};
}

// The shared page, unmapped with it.
struct SharedPage {
    InputCount* count = nullptr;

    SharedPage() {
        void* page = ::mmap(nullptr, sizeof(InputCount), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED) {
            count = new (page) InputCount();
        }
    }
    ~SharedPage() {
        if (count != nullptr) {
            count->~InputCount();
            ::munmap(count, sizeof(InputCount));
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
    if (page.count == nullptr) {
        return error_of("the fuzzing's shared page cannot be mapped", errno);
    }
    auto output = make_watched_pipe();
    if (!output) {
        return error_of("the fuzzing's process cannot be started", output.error());
    }
    auto record = make_watched_pipe();
    if (!record) {
        return error_of("the fuzzing's process cannot be started", record.error());
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        return error_of("the fuzzing's process cannot be started", errno);
    }
    if (child == 0) {
        // Killed when this thread, which waits for it, ends, and so with its process.
        if (!ends_with_parent(parent)) {
            ::_exit(quor_runtime::failure_exit_status);
        }
        be_engine(request, run, *page.count, *output, *record, corpus, found);
    }
    output->write.reset();
    record->write.reset();
    ChildProcess forked(child);
    // No deadline: the engine's CPU time ends its run, its time limit an input that hangs.
    const Watched watched = watch(forked, output->read, record->read, std::nullopt);

    const std::uint64_t inputs = page.count->inputs.load();
    const auto handed = engine_record_of(watched.record);
    const auto& ended = std::get<ProcessEnded>(watched.end);
    if (handed) {
        switch (handed->end) {
            case EngineEnd::TimeUp:
                if (!end_failure(ended, false, true, "")) {
                    return FuzzPassed{inputs};
                }
                break;
            case EngineEnd::Skipped: return FuzzSkipped{handed->reason};
            case EngineEnd::Failed: break;
        }
    }
    const bool property_failed = handed && handed->end == EngineEnd::Failed;
    if (auto finding = finding_in(found, inputs, property_failed)) {
        return std::move(*finding);
    }
    const auto failure = end_failure(ended, false, handed.has_value(), "");
    return FuzzError{fmt::format(
        "the fuzzing's {} after {} inputs, having saved no input; "
        "the end of what it printed:\n{}",
        failure ? failure->line : std::string("process exited"), inputs, tail_of(watched.output))};
}

}  // namespace quor_harness
