/*
 * Works out how many tests run at once and how large a stack their threads get, from an option,
 * environment variables and the system. A variable with unusable text gives a FatalSetting whose
 * message names the variable and its value, while a processor count that cannot be found falls
 * back to 1.
 */
#include "thread_count.hpp"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "decimal.hpp"
#include "quor/runtime/thread.hpp"

namespace quor_harness {
namespace {

// Lets as_size cast a 64-bit number to std::size_t without cutting it off.
static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));

// Absent for missing and for malformed text alike, so the callers first check that the variable is
// set.
std::optional<std::size_t> as_size(std::optional<std::string> text) {
    if (!text) {
        return std::nullopt;
    }
    const auto number = parse_decimal(*text);
    if (!number) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*number);
}

}  // namespace

std::optional<std::size_t> available_processors() {
    // Grow the set until it holds every processor the kernel knows of.
    for (int capacity = 1024; capacity <= (1 << 20); capacity *= 2) {
        const std::size_t bytes = CPU_ALLOC_SIZE(capacity);
        const auto free_set = [](cpu_set_t* set) { CPU_FREE(set); };
        const std::unique_ptr<cpu_set_t, decltype(free_set)> set(CPU_ALLOC(capacity), free_set);
        if (!set) {
            break;
        }
        CPU_ZERO_S(bytes, set.get());
        // The affinity mask holds the processors this process may run on, which can be fewer than
        // those online.
        if (sched_getaffinity(0, bytes, set.get()) == 0) {
            const int count = CPU_COUNT_S(bytes, set.get());
            if (count > 0) {
                return static_cast<std::size_t>(count);
            }
            break;
        }
        // EINVAL means the set is too small for the kernel's mask, so 1024 is followed by 2048 and
        // so on, up to 1048576. A larger set would not cure any other error.
        if (errno != EINVAL) {
            break;
        }
    }
    // Reached when the mask gave no count; this number takes no account of affinity.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) {
        return static_cast<std::size_t>(online);
    }
    return std::nullopt;
}

std::expected<std::size_t, FatalSetting> resolve_thread_count(std::optional<std::size_t> option,
                                                              const Environment& environment) {
    if (option) {
        return *option;
    }
    if (const auto value = environment.get(test_threads_variable)) {
        const auto count = as_size(value);
        if (!count || *count == 0) {
            return std::unexpected(
                FatalSetting{fmt::format("{} is \"{}\", but it should be a positive integer",
                                         test_threads_variable, *value)});
        }
        return *count;
    }
    return available_processors().value_or(1);
}

std::expected<std::optional<std::size_t>, FatalSetting> worker_stack_size(
    const Environment& environment) {
    const auto value = environment.get(min_stack_variable);
    if (!value) {
        return std::nullopt;
    }
    const auto bytes = as_size(value);
    if (!bytes) {
        return std::unexpected(FatalSetting{fmt::format(
            "{} is \"{}\", but it should be a number of bytes", min_stack_variable, *value)});
    }
    // Otherwise every test would fail with a thread that cannot start, for no reason it names.
    constexpr std::size_t search_limit = std::size_t{8} << 20;
    // If the smallest stack is 16384, "4096" is refused and "16384" is accepted. When no smallest
    // size is returned, the value is passed on as it is.
    if (const auto smallest = quor_runtime::smallest_startable_stack(search_limit);
        smallest && *bytes < *smallest) {
        return std::unexpected(FatalSetting{fmt::format(
            "{} is \"{}\", but no thread can start with a stack that small; the smallest that "
            "works is {}",
            min_stack_variable, *value, *smallest)});
    }
    return bytes;
}

}  // namespace quor_harness
