#pragma once
// The property behind tests::randomized_binding_values_follow_logical_slice_order, over the
// packing it checks: a slice's value is chosen by its position in the slice list and lands at
// the slice's file offset, whatever physical tile the slice sits on.
//
// `pack(binding, value)` is called as packed_binding is; taking it as a parameter lets the
// property be shown to reject packings that number slices by tile or store big-endian.

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quor/package/binding.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/case_generator.hpp"
#include "quor/runtime/checked.hpp"
#include "quor/runtime/context.hpp"
#include "quor/runtime/error.hpp"

namespace quor_trivial_test::tests {

inline constexpr std::uint64_t binding_slice_order_seed = 0x6C6F676963616C5F;
inline constexpr int binding_slice_order_cases = 256;
inline constexpr std::size_t binding_slice_order_max_slices = 128;
inline constexpr std::uint32_t mapped_tile_address = 0x100000;

// One F16 element per slice, the slices back to back from offset 0 in list order, slice
// `logical` on tile physical[logical].
[[nodiscard]] inline quor_runtime::Result<quor_package::Binding> mapped_binding(
    std::span<const std::uint32_t> physical) {
    const auto count = quor_runtime::narrow<std::uint32_t>(physical.size());
    if (!count) {
        return std::unexpected(count.error());
    }
    quor_package::Binding binding{
        .name = "mapped", .dtype = "f16", .shape = {*count}, .slices = {}};
    binding.slices.reserve(physical.size());
    for (std::size_t logical = 0; logical < physical.size(); ++logical) {
        binding.slices.push_back(quor_package::RegionSlice{
            .tile = physical[logical],
            .tile_address = mapped_tile_address,
            .file_offset = quor_runtime::checked_mul<std::uint64_t>(2, logical),
            .size = 2,
        });
    }
    return binding;
}

template <class Packer>
[[nodiscard]] quor_runtime::Result<void> binding_values_follow_logical_slice_order(Packer pack) {
    quor_runtime::CaseGenerator random(binding_slice_order_seed);
    for (int case_number = 0; case_number < binding_slice_order_cases; ++case_number) {
        const std::size_t count = random.size_inclusive(1, binding_slice_order_max_slices);
        std::vector<std::uint32_t> physical(count);
        std::iota(physical.begin(), physical.end(), std::uint32_t{0});
        random.shuffle(physical);
        QUOR_CONTEXT("case {} of {}: {} slices on tiles [{}]", case_number,
                     binding_slice_order_cases, count, fmt::join(physical, ", "));

        const auto binding = mapped_binding(physical);
        if (!binding) {
            return std::unexpected(binding.error());
        }
        auto bytes = pack(*binding,
                          [](std::uint16_t logical_tile, std::uint32_t /*linear*/,
                             std::uint32_t /*elements*/) -> quor_runtime::Result<std::uint16_t> {
                              return logical_tile;
                          });
        if (!bytes) {
            return std::unexpected(std::move(bytes).error());
        }

        for (std::size_t logical = 0; logical < bytes->size() / 2; ++logical) {
            const std::size_t low = quor_runtime::checked_mul<std::size_t>(logical, 2);
            const std::size_t high = quor_runtime::checked_add<std::size_t>(low, 1);
            const auto chunk = static_cast<std::uint16_t>((*bytes)[low] | ((*bytes)[high] << 8));
            const auto expected = quor_runtime::narrow<std::uint16_t>(logical);
            if (!expected) {
                return std::unexpected(expected.error());
            }
            QUOR_ASSERT_EQ(chunk, *expected);
        }
    }
    return {};
}

}  // namespace quor_trivial_test::tests
