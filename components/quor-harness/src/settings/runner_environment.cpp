/*
 * Reads the variables of the test-runner protocol into a `RunnerEnvironment`. Only the shard pair
 * can be refused: `read_shard` checks the two numbers against each other, while the three file
 * paths are taken as they are.
 */
#include "settings/runner_environment.hpp"

#include <fmt/format.h>

#include "settings/environment_values.hpp"

namespace quor_harness {
namespace {

// Parses one shard variable; the error already carries the variable's name.
std::expected<std::size_t, std::string> shard_number(VariableId variable, std::string_view text) {
    const auto number = parse_value<ValueKind::Number>(variable_name(variable), text);
    if (!number) {
        return std::unexpected(number.error());
    }
    // The cast below must not lose digits, so a platform where `size_t` differs in size from the
    // parsed number fails to compile.
    static_assert(sizeof(std::size_t) == sizeof(*number));
    return static_cast<std::size_t>(*number);
}

// Both variables or neither: neither means an unsharded run, and one alone is refused with the
// name of the other. The total is checked before the index, so a total of 0 is reported as such
// and not as an index out of range.
std::expected<std::optional<Shard>, std::string> read_shard(const Environment& environment) {
    const auto total_text = environment.get(VariableId::TotalShards);
    const auto index_text = environment.get(VariableId::ShardIndex);
    const std::string_view total_name = variable_name(VariableId::TotalShards);
    const std::string_view index_name = variable_name(VariableId::ShardIndex);
    if (!total_text && !index_text) {
        return std::nullopt;
    }
    if (!index_text) {
        return std::unexpected(
            fmt::format("{} is \"{}\", but {} is not set", total_name, *total_text, index_name));
    }
    if (!total_text) {
        return std::unexpected(
            fmt::format("{} is \"{}\", but {} is not set", index_name, *index_text, total_name));
    }
    const auto total = shard_number(VariableId::TotalShards, *total_text);
    if (!total) {
        return std::unexpected(total.error());
    }
    if (*total == 0) {
        return std::unexpected(
            fmt::format("{} is \"{}\", but it should be at least 1", total_name, *total_text));
    }
    const auto index = shard_number(VariableId::ShardIndex, *index_text);
    if (!index) {
        return std::unexpected(index.error());
    }
    // Indexes count from 0: with a total of 4, index 3 is the last one accepted and 4 is refused.
    if (*index >= *total) {
        return std::unexpected(fmt::format("{} is \"{}\", but it should be below {} ({})",
                                           index_name, *index_text, total_name, *total));
    }
    return Shard{.index = *index, .total = *total};
}

}  // namespace

std::expected<RunnerEnvironment, std::string> read_runner_environment(
    const Environment& environment) {
    auto shard = read_shard(environment);
    if (!shard) {
        return std::unexpected(shard.error());
    }
    // Paths: any text is one.
    return RunnerEnvironment{
        .shard = *shard,
        .shard_status_file = *read_variable<VariableId::ShardStatusFile>(environment),
        .xml_output_file = *read_variable<VariableId::XmlOutputFile>(environment),
        .premature_exit_file = *read_variable<VariableId::PrematureExitFile>(environment),
    };
}

}  // namespace quor_harness
