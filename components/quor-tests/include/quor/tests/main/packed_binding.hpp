#pragma once
// The packed image of a binding: every element of every non-empty slice, as a 16-bit
// little-endian value, at its file offset; every byte no slice covers is 0. The image spans
// from offset 0 to the largest file_offset + size, empty slices included; where slices overlap,
// the later slice in list order wins.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "quor/package/binding.hpp"
#include "quor/runtime/checked.hpp"
#include "quor/runtime/error.hpp"
#include "quor/tests/main/byte_image.hpp"

namespace quor_trivial_test {

// value(logical_tile, linear, elements): the 16-bit pattern of element `linear` of the slice at
// list position `logical_tile`, which holds `elements` elements; or an error.
template <class Value>
concept BindingValueFunction =
    std::invocable<Value&, std::uint16_t, std::uint32_t, std::uint32_t> && std::same_as<
        std::remove_cvref_t<
            std::invoke_result_t<Value&, std::uint16_t, std::uint32_t, std::uint32_t>>,
        quor_runtime::Result<std::uint16_t>>;

namespace packing_detail {

// The image, all zero, at its final length (a large one on huge pages, see ByteImage); an error
// when the system cannot provide that much memory.
[[nodiscard]] inline quor_runtime::Result<ByteImage> zeroed_image(
    const quor_package::Binding& binding, std::size_t total,
    const ByteImage::Allocation& allocation = {}) {
    if (auto image = ByteImage::zeroed(total, allocation)) {
        return std::move(*image);
    }
    return quor_runtime::fail_with("binding {} needs {} bytes, more than can be allocated",
                                   binding.name, total);
}

}  // namespace packing_detail

// Calls `value` once per element, slice after slice in list order and element after element
// within a slice, never for an empty slice, and never again after the first error. On an error
// the partly filled image is dropped and the error is returned; the value function's own errors
// come back unchanged. An overflow of file_offset + size aborts the running test.
template <BindingValueFunction Value>
[[nodiscard]] quor_runtime::Result<ByteImage> packed_binding(const quor_package::Binding& binding,
                                                             Value value) {
    std::uint64_t total64 = 0;
    for (const quor_package::RegionSlice& slice : binding.slices) {
        total64 = std::max(total64, quor_runtime::checked_add(slice.file_offset, slice.size));
    }
    if (binding.slices.empty()) {
        return quor_runtime::fail_with("binding has no slices");
    }
    const auto total = quor_runtime::narrow<std::size_t>(total64);
    if (!total) {
        return std::unexpected(total.error());
    }

    auto bytes = packing_detail::zeroed_image(binding, *total);
    if (!bytes) {
        return bytes;
    }

    for (std::size_t position = 0; position < binding.slices.size(); ++position) {
        const quor_package::RegionSlice& slice = binding.slices[position];
        if (slice.size == 0) {
            continue;
        }
        if (slice.size % 2 != 0) {
            return quor_runtime::fail_with("binding " + binding.name + " has a non-F16 slice");
        }
        const auto elements = quor_runtime::narrow<std::uint32_t>(slice.size / 2);
        if (!elements) {
            return std::unexpected(elements.error());
        }
        const auto logical_tile = quor_runtime::narrow<std::uint16_t>(position);
        if (!logical_tile) {
            return std::unexpected(logical_tile.error());
        }
        // file_offset + size fits in 64 bits (checked above) and is at most the image's length,
        // so file_offset fits the size type and every element's 2 bytes lie inside the image:
        // file_offset + 2 * linear + 2 <= file_offset + size <= total.
        const auto first_byte = quor_runtime::narrow<std::size_t>(slice.file_offset);
        if (!first_byte) {
            return std::unexpected(first_byte.error());
        }
        std::uint8_t* const slice_bytes = bytes->data() + *first_byte;
        for (std::uint32_t linear = 0; linear < *elements; ++linear) {
            quor_runtime::Result<std::uint16_t> bits = value(*logical_tile, linear, *elements);
            if (!bits) {
                return std::unexpected(std::move(bits).error());
            }
            std::uint8_t* const element = slice_bytes + std::size_t{2} * linear;
            element[0] = static_cast<std::uint8_t>(*bits & 0xFFu);
            element[1] = static_cast<std::uint8_t>(*bits >> 8);
        }
    }
    return bytes;
}

}  // namespace quor_trivial_test
