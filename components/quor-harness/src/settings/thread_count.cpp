/*
 * Settles how many tests run at once and how large their threads' stacks are. The thread count
 * falls through three sources: the option, the variable, then the processors found. The stack
 * takes two steps, `requested_stack` to parse it and `startable_stack` to test it against what the
 * system can start.
 */
#include "settings/thread_count.hpp"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "quor/runtime/thread.hpp"
#include "settings/environment_values.hpp"

namespace quor_harness {

// Prefers the processors this process may run on, from its affinity mask, and falls back to the
// number online when the mask cannot be read.
std::optional<std::size_t> available_processors() {
    // Grow the set until it holds every processor the kernel knows of.
    for (int capacity = 1024; capacity <= (1 << 20); capacity *= 2) {
        const std::size_t bytes = CPU_ALLOC_SIZE(capacity);
        // Memory from `CPU_ALLOC` has to go back through `CPU_FREE`, hence the deleter; each round
        // of the loop frees its own set.
        const auto free_set = [](cpu_set_t* set) { CPU_FREE(set); };
        const std::unique_ptr<cpu_set_t, decltype(free_set)> set(CPU_ALLOC(capacity), free_set);
        if (!set) {
            break;
        }
        CPU_ZERO_S(bytes, set.get());
        if (sched_getaffinity(0, bytes, set.get()) == 0) {
            const int count = CPU_COUNT_S(bytes, set.get());
            if (count > 0) {
                return static_cast<std::size_t>(count);
            }
            break;
        }
        // EINVAL is how the kernel says the set is too small, so only that error is worth a retry
        // with twice the capacity.
        if (errno != EINVAL) {
            break;
        }
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) {
        return static_cast<std::size_t>(online);
    }
    return std::nullopt;
}

std::expected<std::size_t, FatalSetting> resolve_thread_count(std::optional<std::size_t> option,
                                                              const Environment& environment) {
    // The option ends the search: the variable is not read, so a malformed one goes unreported
    // here.
    if (option) {
        return *option;
    }
    const auto count = read_variable<VariableId::TestThreads>(environment);
    if (!count) {
        return std::unexpected(FatalSetting{count.error()});
    }
    if (*count) {
        return **count;
    }
    return available_processors().value_or(1);
}

// Keeps the text as well as the number, so that `startable_stack` can quote what the user wrote.
std::expected<std::optional<StackRequest>, FatalSetting> requested_stack(
    const Environment& environment) {
    const auto text = environment.get(VariableId::MinStack);
    if (!text) {
        return std::nullopt;
    }
    const auto bytes =
        parse_value<ValueKind::ByteCount>(variable_name(VariableId::MinStack), *text);
    if (!bytes) {
        return std::unexpected(FatalSetting{bytes.error()});
    }
    return StackRequest{.bytes = *bytes, .text = *text};
}

std::expected<std::optional<std::size_t>, FatalSetting> startable_stack(
    const std::optional<StackRequest>& request) {
    if (!request) {
        return std::nullopt;
    }
    // Otherwise every test would fail with a thread that cannot start, for no reason it names.
    constexpr std::size_t search_limit = std::size_t{8} << 20;
    // A request equal to the smallest size passes. When the search finds no size up to its limit
    // of 8 MiB, there is nothing to compare with and the request is accepted as it is.
    if (const auto smallest = quor_runtime::smallest_startable_stack(search_limit);
        smallest && request->bytes < *smallest) {
        return std::unexpected(FatalSetting{fmt::format(
            "{} is \"{}\", but no thread can start with a stack that small; the smallest that "
            "works is {}",
            variable_name(VariableId::MinStack), request->text, *smallest)});
    }
    return request->bytes;
}

}  // namespace quor_harness
