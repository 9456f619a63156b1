/*
 * Exercises ByteImage::zeroed over both places its bytes can live, the heap and a mmap(2) mapping,
 * then how an image moves, compares and converts. Each parameterized case passes an Allocation
 * whose threshold and map function steer the request to one backing, with the functions below
 * taking the place of mmap where a failure is wanted. The numbered helper builds on zeroed and
 * fills the image with a position pattern, so the later tests can tell whether the right bytes
 * arrived.
 */
#include "quor/tests/main/byte_image.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quor_trivial_test {
namespace {

using Allocation = ByteImage::Allocation;
using Backing = ByteImage::Backing;

constexpr std::size_t kib = std::size_t{1} << 10;
constexpr std::size_t mib = std::size_t{1} << 20;
constexpr std::size_t huge_page = 2 * mib;

// Stand-ins for mmap(2): each fails as a system might, or maps only up to a length.
void* refused(void*, std::size_t, int, int, int, long) {
    // The errno value decides what follows: after EPERM a 4 MiB request is expected to come from
    // the heap, while after ENOMEM, as set in out_of_memory, the same request is expected to give
    // nothing.
    errno = EPERM;
    return MAP_FAILED;
}

void* out_of_memory(void*, std::size_t, int, int, int, long) {
    errno = ENOMEM;
    return MAP_FAILED;
}

// Maps at most 8 MiB: room for a 7 MiB image, not for it and its huge-page alignment.
void* at_most_8_mib(void* address, std::size_t length, int protection, int flags, int descriptor,
                    long offset) {
    // The limit is inclusive. A plain 7 MiB request reaches the real mmap, while 7 MiB plus a 2
    // MiB huge page makes 9 MiB and fails.
    if (length > 8 * mib) {
        // This ENOMEM must not end the attempt: the 7 MiB case expects a mapping, so a refusal of
        // the larger length has to be followed by a request for the size alone.
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return ::mmap(address, length, protection, flags, descriptor, offset);
}

// size and allocation are the input; backing and huge_page_aligned are what the image must show.
struct ZeroedCase {
    std::string description;
    std::size_t size;
    Allocation allocation;
    Backing backing;
    // False means that the alignment is not checked, not that the address must be misaligned.
    bool huge_page_aligned;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as the
// type.
void PrintTo(const ZeroedCase& zeroed_case, std::ostream* out) {
    *out << zeroed_case.description;
}

class ByteImageZeroedTest : public testing::TestWithParam<ZeroedCase> {};

TEST_P(ByteImageZeroedTest, HasTheSizeAllZeroAndEveryByteWritable) {
    const ZeroedCase& zeroed_case = GetParam();
    std::optional<ByteImage> image = ByteImage::zeroed(zeroed_case.size, zeroed_case.allocation);
    ASSERT_TRUE(image.has_value());

    EXPECT_EQ(image->size(), zeroed_case.size);
    EXPECT_EQ(image->empty(), zeroed_case.size == 0);
    EXPECT_EQ(image->backing(), zeroed_case.backing);
    EXPECT_EQ(image->end() - image->begin(), static_cast<std::ptrdiff_t>(zeroed_case.size));
    if (zeroed_case.huge_page_aligned) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image->data()) % huge_page, 0u);
    }
    // Counts the bad bytes and checks the total once, since an expectation per byte could print
    // millions of failures.
    std::size_t nonzero = 0;
    for (const std::uint8_t byte : *image) {
        nonzero += byte != 0 ? 1 : 0;
    }
    EXPECT_EQ(nonzero, 0u);

    // The pattern runs 1, 8, 15 and so on. As 7 is odd, it takes all 256 byte values before it
    // repeats; index 73 gives 512, which is stored as 0.
    for (std::size_t index = 0; index < image->size(); ++index) {
        (*image)[index] = static_cast<std::uint8_t>(index * 7 + 1);
    }
    // Reads back in a second pass, after all writes, and through data(), so two indexes sharing
    // one byte would show, as would operator[] and data() disagreeing.
    std::size_t mismatched = 0;
    for (std::size_t index = 0; index < image->size(); ++index) {
        mismatched += image->data()[index] != static_cast<std::uint8_t>(index * 7 + 1) ? 1 : 0;
    }
    EXPECT_EQ(mismatched, 0u);
}

// The threshold itself belongs to the mapping side: one byte less stays on the heap. A null map
// still gives a mapping, as the lower_threshold case shows. The descriptions become test names, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ByteImageZeroedTest,
    testing::Values(
        ZeroedCase{"empty", 0, {}, Backing::Heap, false},
        ZeroedCase{"one_byte", 1, {}, Backing::Heap, false},
        ZeroedCase{"one_below_the_threshold",
                   ByteImage::default_mapping_threshold - 1,
                   {},
                   Backing::Heap,
                   false},
        ZeroedCase{
            "at_the_threshold", ByteImage::default_mapping_threshold, {}, Backing::Mapping, true},
        ZeroedCase{"part_of_a_huge_page_over",
                   ByteImage::default_mapping_threshold + mib + 1,
                   {},
                   Backing::Mapping,
                   true},
        ZeroedCase{"lower_threshold",
                   5 * kib,
                   {.mapping_threshold = 4 * kib, .map = nullptr},
                   Backing::Mapping,
                   true},
        ZeroedCase{"mapping_refused_falls_back_to_the_heap",
                   4 * mib,
                   {.mapping_threshold = mib, .map = refused},
                   Backing::Heap,
                   false},
        ZeroedCase{"no_room_for_the_alignment_maps_the_size_alone",
                   7 * mib,
                   {.mapping_threshold = mib, .map = at_most_8_mib},
                   Backing::Mapping,
                   false}),
    [](const testing::TestParamInfo<ZeroedCase>& info) { return info.param.description; });

struct TooLargeCase {
    std::string description;
    std::size_t size;
    Allocation allocation;
};

void PrintTo(const TooLargeCase& too_large, std::ostream* out) {
    *out << too_large.description;
}

class ByteImageTooLargeTest : public testing::TestWithParam<TooLargeCase> {};

TEST_P(ByteImageTooLargeTest, GivesNothing) {
    EXPECT_FALSE(ByteImage::zeroed(GetParam().size, GetParam().allocation).has_value());
}

// 2^62 bytes is beyond what a process can address, yet small enough that adding a 2 MiB alignment
// does not overflow size_t.
constexpr std::size_t four_eib = std::size_t{1} << 62;

// The largest size covers wraparound: in size_t, the maximum plus 2 MiB comes to 2 MiB − 1, a
// length that a system could well grant.
INSTANTIATE_TEST_SUITE_P(
    Paths, ByteImageTooLargeTest,
    testing::Values(TooLargeCase{"heap",
                                 four_eib,
                                 {.mapping_threshold = std::numeric_limits<std::size_t>::max(),
                                  .map = nullptr}},
                    TooLargeCase{"mapping", four_eib, {}},
                    TooLargeCase{"heap_after_a_refused_mapping",
                                 four_eib,
                                 {.mapping_threshold = ByteImage::default_mapping_threshold,
                                  .map = refused}},
                    // The heap could hold 4 MiB, but a system out of memory for a mapping is out of
                    // it for the heap's large blocks as well: no second try there.
                    TooLargeCase{"mapping_out_of_memory_is_not_retried_on_the_heap",
                                 4 * mib,
                                 {.mapping_threshold = mib, .map = out_of_memory}},
                    TooLargeCase{"largest_size", std::numeric_limits<std::size_t>::max(), {}}),
    [](const testing::TestParamInfo<TooLargeCase>& info) { return info.param.description; });

// Marks every byte with its position, so that images of one size tell apart.
ByteImage numbered(std::size_t size, const Allocation& allocation = {}) {
    std::optional<ByteImage> image = ByteImage::zeroed(size, allocation);
    // Reports the failure and hands back an empty image, so the calling test goes on without
    // dereferencing an empty optional.
    if (!image) {
        ADD_FAILURE() << "no image of " << size << " bytes";
        return {};
    }
    // 251 is prime, so the pattern does not line up with pages: byte 4096 holds 80, not 0, and a
    // shifted or repeated page would show.
    for (std::size_t index = 0; index < size; ++index) {
        (*image)[index] = static_cast<std::uint8_t>(index % 251);
    }
    return std::move(*image);
}

class ByteImageMoveTest : public testing::TestWithParam<std::size_t> {};

TEST_P(ByteImageMoveTest, MoveHandsOverTheBytesAndEmptiesTheSource) {
    const std::size_t size = GetParam();
    ByteImage source = numbered(size);
    // Taken before the move, because equal addresses afterwards prove that the bytes were handed
    // over and not copied.
    const std::uint8_t* const bytes = source.data();
    const Backing backing = source.backing();

    ByteImage constructed(std::move(source));
    EXPECT_EQ(constructed.data(), bytes);
    EXPECT_EQ(constructed.size(), size);
    EXPECT_EQ(constructed.backing(), backing);
    EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_EQ(source.begin(), source.end());

    // Starts with three bytes of its own, so the assignment has to replace an image that already
    // holds something.
    ByteImage assigned = numbered(3);
    assigned = std::move(constructed);
    EXPECT_EQ(assigned.data(), bytes);
    EXPECT_EQ(assigned.size(), size);
    EXPECT_TRUE(constructed.empty());  // NOLINT(bugprone-use-after-move)
    // Equal pointers say nothing about content, so the bytes are compared once more after both
    // moves.
    EXPECT_EQ(assigned, numbered(size));

    // A moved-from image takes a new one.
    constructed = numbered(5);
    EXPECT_EQ(constructed, (std::vector<std::uint8_t>{0, 1, 2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Backings, ByteImageMoveTest,
                         testing::Values(std::size_t{64}, ByteImage::default_mapping_threshold),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return info.param < ByteImage::default_mapping_threshold ? "heap"
                                                                                      : "mapping";
                         });

TEST(ByteImageTest, ComparesAndConvertsAsItsBytes) {
    const ByteImage image = numbered(4);
    const std::vector<std::uint8_t> same{0, 1, 2, 3};
    const std::vector<std::uint8_t> other{0, 1, 2, 4};
    // A prefix of the image's bytes: it can only differ by its length.
    const std::vector<std::uint8_t> shorter{0, 1, 2};

    EXPECT_TRUE(image == same);
    EXPECT_TRUE(same == image);
    EXPECT_FALSE(image == other);
    EXPECT_FALSE(image == shorter);
    EXPECT_TRUE(image == numbered(4));
    EXPECT_FALSE(image == numbered(5));
    // A mapped image equals a heap one of the same bytes.
    EXPECT_TRUE(image == numbered(4, {.mapping_threshold = 1, .map = nullptr}));

    // The span looks at the image's own bytes, whereas the vector below must have storage of its
    // own.
    const std::span<const std::uint8_t> view = image;
    EXPECT_EQ(view.data(), image.data());
    EXPECT_EQ(view.size(), 4u);
    const std::vector<std::uint8_t> copy = image;
    EXPECT_EQ(copy, same);
    EXPECT_NE(copy.data(), image.data());
}

}  // namespace
}  // namespace quor_trivial_test
