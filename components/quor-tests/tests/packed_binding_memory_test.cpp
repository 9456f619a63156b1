// The packed image's memory: large images on mapped memory, small ones on the heap, and the
// error for an image larger than the system can provide, whichever way it is allocated.
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "quor/package/binding.hpp"
#include "quor/runtime/error.hpp"
#include "quor/tests/main/byte_image.hpp"
#include "quor/tests/main/packed_binding.hpp"

namespace quor_trivial_test {
namespace {

using quor_package::Binding;
using quor_package::RegionSlice;
using quor_runtime::Result;

// Takes the same parameters as mmap and fails as mmap does, with MAP_FAILED and errno set, so a
// test can have a mapping refused whatever the system would allow.
void* mapping_refused(void*, std::size_t, int, int, int, long) {
    errno = EPERM;
    return MAP_FAILED;
}

// The description is both the suffix of the test's name and its printed form. The allocation holds
// the size at which mapping starts and the function that maps.
struct AllocationPath {
    std::string description;
    ByteImage::Allocation allocation;
};

void PrintTo(const AllocationPath& path, std::ostream* out) {
    *out << path.description;
}

class PackedImageTooLargeTest : public testing::TestWithParam<AllocationPath> {};

// The size, 2^62 bytes, is passed separately, so the binding needs no slices and lends only its
// name to the message. The error has to read the same on each path and carry no causes.
TEST_P(PackedImageTooLargeTest, IsAnErrorNamingTheBindingAndTheSize) {
    const Binding binding{.name = "weights", .dtype = "f16", .shape = {}, .slices = {}};
    const auto image =
        packing_detail::zeroed_image(binding, std::size_t{1} << 62, GetParam().allocation);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message(),
              "binding weights needs 4611686018427387904 bytes, more than can be allocated");
    EXPECT_TRUE(image.error().causes().empty());
}

// A threshold at the largest size_t keeps 2^62 bytes below it, and so on the heap. The default
// threshold lets them reach the mapping, and the last case makes that mapping fail at once through
// mapping_refused.
INSTANTIATE_TEST_SUITE_P(
    Paths, PackedImageTooLargeTest,
    testing::Values(AllocationPath{"heap",
                                   {.mapping_threshold = std::numeric_limits<std::size_t>::max(),
                                    .map = nullptr}},
                    AllocationPath{"mapping", {}},
                    AllocationPath{"heap_after_a_refused_mapping",
                                   {.mapping_threshold = ByteImage::default_mapping_threshold,
                                    .map = mapping_refused}}),
    [](const testing::TestParamInfo<AllocationPath>& info) { return info.param.description; });

// Images on either side of the mapping threshold pack alike: zeros where no slice lies, each
// element little-endian at its offset.
class PackedImageSizeTest : public testing::TestWithParam<std::size_t> {};

// The size must be even and at least 8, since the first slice takes total - 8 bytes of two-byte
// elements. That slice ends at total - 2, and the empty slice at offset total stretches the image
// by two more zero bytes.
TEST_P(PackedImageSizeTest, PacksEveryElementAtItsOffset) {
    const std::size_t total = GetParam();
    // One slice over all but the first 6 bytes, one empty slice at the end.
    const Binding binding{
        .name = "large",
        .dtype = "f16",
        .shape = {},
        .slices = {RegionSlice{.tile = 0, .tile_address = 0, .file_offset = 6, .size = total - 8},
                   RegionSlice{.tile = 1, .tile_address = 0, .file_offset = total, .size = 0}}};
    const Result<ByteImage> image = packed_binding(
        binding, [](std::uint16_t, std::uint32_t linear, std::uint32_t) -> Result<std::uint16_t> {
            // Narrowing to 16 bits makes the values wrap on large images; the expected value
            // further down is narrowed in the same way.
            return static_cast<std::uint16_t>(linear * 3 + 1);
        });
    ASSERT_TRUE(image.has_value()) << image.error().message();
    ASSERT_EQ(image->size(), total);
    // The threshold is inclusive: an image of exactly that size is already mapped.
    EXPECT_EQ(image->backing(), total >= ByteImage::default_mapping_threshold
                                    ? ByteImage::Backing::Mapping
                                    : ByteImage::Backing::Heap);

    // Mismatches are counted, so a badly packed image gives one failure and not one for each wrong
    // byte.
    std::size_t wrong = 0;
    for (std::size_t offset = 0; offset < total; ++offset) {
        std::uint8_t expected = 0;
        // Byte 208 belongs to element (208 - 6) / 2 = 101, whose value is 101 * 3 + 1 = 304 =
        // 0x0130. Its distance from the slice's start is even, so the low byte 0x30 is expected
        // there, and 0x01 at byte 209.
        if (offset >= 6 && offset < total - 2) {
            const auto value = static_cast<std::uint16_t>((offset - 6) / 2 * 3 + 1);
            expected =
                static_cast<std::uint8_t>((offset - 6) % 2 == 0 ? value & 0xFFu : value >> 8);
        }
        wrong += (*image)[offset] != expected ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(AroundTheThreshold, PackedImageSizeTest,
                         testing::Values(ByteImage::default_mapping_threshold - 2,
                                         ByteImage::default_mapping_threshold,
                                         ByteImage::default_mapping_threshold + 3 * (1 << 20) + 2));

}  // namespace
}  // namespace quor_trivial_test
