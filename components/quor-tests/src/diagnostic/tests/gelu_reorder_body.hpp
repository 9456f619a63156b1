#pragma once
// The GELU reorder property: an F16 matrix stored in Output order becomes the same matrix in Left
// order when every 32-bit word (two F16 lanes) moves within its aligned group of eight words,
// word i of a group going to word gelu_word_permutation[i]. Groups are visited in the order in
// which six workers share them: worker w takes the groups starting at words 8w, 8w + 48, ...
//
// The body takes the coordinate function as a parameter so that it can also be run against a
// faulty layout; the registered test passes quor_codegen::storage::amp_matrix_coordinates.

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>

#include "quor/codegen/mid/amp_order.hpp"
#include "quor/codegen/mid/precision.hpp"
#include "quor/codegen/storage/coordinates.hpp"
#include "quor/codegen/storage/storage_error.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/case_generator.hpp"
#include "quor/runtime/checked.hpp"
#include "quor/runtime/context.hpp"
#include "quor/runtime/error.hpp"

namespace quor_trivial_test::diagnostic::tests {

// The eight bytes spell "GELUREOR".
inline constexpr std::uint64_t gelu_reorder_seed = 0x47454C5552454F52;
inline constexpr int gelu_reorder_cases = 100;
inline constexpr std::array<std::uint32_t, 8> gelu_word_permutation = {0, 4, 1, 5, 2, 6, 3, 7};
inline constexpr std::uint32_t gelu_group_words = 8;
inline constexpr std::uint32_t gelu_workers = 6;
// Words between two groups of the same worker.
inline constexpr std::uint32_t gelu_worker_stride = gelu_workers * gelu_group_words;

// A function that resolves (role, precision, rows, columns, linear) to the coordinates that the
// operand of that role stores at `linear`, like amp_matrix_coordinates.
template <class F>
concept CoordinateFunction = requires(F f, quor_codegen::mid::AmpOrder role,
                                      quor_codegen::mid::Precision precision, std::uint32_t value) {
    {
        f(role, precision, value, value, value)
        } -> std::same_as<
            std::expected<quor_codegen::storage::Coordinates, quor_codegen::storage::StorageError>>;
};

// Compares every element of 100 random shapes; an error of the coordinate function ends the run
// as its error value, differing coordinates fail an equality assertion.
template <CoordinateFunction F>
quor_runtime::Result<void> check_gelu_reorder(F&& coordinates_of) {
    using quor_codegen::mid::AmpOrder;
    using quor_codegen::mid::Precision;
    using quor_runtime::checked_add;
    using quor_runtime::checked_mul;

    quor_runtime::CaseGenerator random(gelu_reorder_seed);
    for (int case_index = 0; case_index < gelu_reorder_cases; ++case_index) {
        const std::uint32_t rows = random.u32_inclusive(1, 64);
        const std::uint32_t columns = checked_mul(random.u32_inclusive(1, 8), 16u);
        const std::uint32_t words = checked_mul(rows, columns) / 2;
        QUOR_CONTEXT("case {} of {}: {} rows, {} columns", case_index, gelu_reorder_cases, rows,
                     columns);

        for (std::uint32_t worker = 0; worker < gelu_workers; ++worker) {
            for (std::uint32_t base = checked_mul(worker, gelu_group_words);
                 checked_add(base, gelu_group_words) <= words;
                 base = checked_add(base, gelu_worker_stride)) {
                for (std::uint32_t source_word = 0; source_word < gelu_group_words; ++source_word) {
                    const std::uint32_t destination_word = gelu_word_permutation[source_word];
                    for (std::uint32_t lane = 0; lane < 2; ++lane) {
                        const std::uint32_t source = checked_add(base, source_word);
                        const std::uint32_t destination = checked_add(base, destination_word);

                        const auto source_coordinates =
                            coordinates_of(AmpOrder::Output, Precision::F16{}, rows, columns,
                                           checked_add(checked_mul(source, 2u), lane));
                        if (!source_coordinates) {
                            return std::unexpected(
                                quor_runtime::to_error(source_coordinates.error()));
                        }
                        const auto destination_coordinates =
                            coordinates_of(AmpOrder::Left, Precision::F16{}, rows, columns,
                                           checked_add(checked_mul(destination, 2u), lane));
                        if (!destination_coordinates) {
                            return std::unexpected(
                                quor_runtime::to_error(destination_coordinates.error()));
                        }
                        QUOR_ASSERT_EQ(*source_coordinates, *destination_coordinates);
                    }
                }
            }
        }
    }
    return {};
}

}  // namespace quor_trivial_test::diagnostic::tests
