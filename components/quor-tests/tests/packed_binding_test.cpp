/*
 * Bindings of f16 slices are packed, and the resulting bytes or error message are compared
 * together with the exact sequence of calls to the value function. A table case holds a recipe
 * that built expands into a binding; pack_recording then packs it with a function that logs its
 * arguments and returns element_bits, so an expected byte can be traced back to its slice and
 * element. Separate tests cover errors from the value function, a function that can only be moved,
 * and slice ends past 64 bits, which abort. The calls logged before a failure show which check
 * came first.
 */
#include "quor/tests/main/packed_binding.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "quor/package/binding.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/testing/abort_capture.hpp"

namespace quor_trivial_test {
namespace {

using quor_package::Binding;
using quor_package::RegionSlice;
using quor_runtime::Result;
using Bytes = std::vector<std::uint8_t>;
using Call =
    std::tuple<std::uint16_t, std::uint32_t, std::uint32_t>;  // logical_tile, linear, elements

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// The tile comes last and is optional because the image depends on a slice's position in the list,
// not on its tile; one table case sets tiles 7 and 3 to show it.
RegionSlice slice(std::uint64_t file_offset, std::uint64_t size, std::uint32_t tile = 0) {
    return RegionSlice{.tile = tile, .tile_address = 0, .file_offset = file_offset, .size = size};
}

Binding binding_of(std::vector<RegionSlice> slices, std::string name = "weights") {
    return Binding{
        .name = std::move(name), .dtype = "f16", .shape = {}, .slices = std::move(slices)};
}

// A binding as a table case describes it: its slices, then `padding` empty slices at offset 0
// (to push later slices to high list positions), then the slices `after` them. The binding is
// built only by the test that uses it, so that long slice lists cost nothing at start-up.
struct BindingRecipe {
    std::vector<RegionSlice> slices;
    std::size_t padding = 0;
    std::vector<RegionSlice> after = {};
    std::string name = "weights";
};

BindingRecipe listed(std::vector<RegionSlice> slices, std::string name = "weights") {
    return BindingRecipe{.slices = std::move(slices), .name = std::move(name)};
}

BindingRecipe padded(std::vector<RegionSlice> slices, std::size_t padding,
                     std::vector<RegionSlice> after) {
    return BindingRecipe{
        .slices = std::move(slices), .padding = padding, .after = std::move(after)};
}

// The order of the three inserts fixes each slice's logical tile. With one slice, a padding of
// 65535 and one slice after it, that last slice stands at position 65536, the first that does not
// fit in 16 bits. The padding adds neither length nor calls.
Binding built(const BindingRecipe& recipe) {
    std::vector<RegionSlice> slices;
    slices.reserve(recipe.slices.size() + recipe.padding + recipe.after.size());
    slices.insert(slices.end(), recipe.slices.begin(), recipe.slices.end());
    slices.insert(slices.end(), recipe.padding, slice(0, 0));
    slices.insert(slices.end(), recipe.after.begin(), recipe.after.end());
    return binding_of(std::move(slices), recipe.name);
}

// Element `linear` of the slice at position `logical_tile` holds 0x3C00 + 0x100 * tile + linear,
// so every stored value names its slice and element.
std::uint16_t element_bits(std::uint16_t logical_tile, std::uint32_t linear) {
    // Slice 1, element 2 gives 0x3D02, stored as the bytes 02 3D. The cast keeps the low 16 bits:
    // for slice 65535, element 0, the sum 0x1003B00 becomes 0x3B00, which is why that case expects
    // 00 3B.
    return static_cast<std::uint16_t>(0x3C00u + 0x100u * logical_tile + linear);
}

// The calls stay meaningful when the image is an error: they are the values asked for before
// packing failed.
struct Packed {
    Result<Bytes> image;
    std::vector<Call> calls;
};

// The result object exists before packing starts because the value function writes to its call
// list by reference. The empty image is only a placeholder until the assignment replaces it.
Packed pack_recording(const Binding& binding) {
    Packed packed{.image = Bytes{}, .calls = {}};
    packed.image =
        packed_binding(binding,
                       [&calls = packed.calls](std::uint16_t logical_tile, std::uint32_t linear,
                                               std::uint32_t elements) -> Result<std::uint16_t> {
                           calls.emplace_back(logical_tile, linear, elements);
                           return element_bits(logical_tile, linear);
                       });
    return packed;
}

using Outcome = std::variant<Bytes, std::string>;  // the image, or the error's message

// Which alternative the expected outcome holds decides what is tested: bytes mean that packing
// succeeds, a string that it fails with exactly that message. The calls must match in number and
// order in both cases.
struct PackingCase {
    std::string description;
    BindingRecipe binding;
    Outcome expected;
    std::vector<Call> expected_calls;
};

void PrintTo(const PackingCase& packing_case, std::ostream* out) {
    *out << packing_case.description;
}

// The parentheses matter: with braces, the two arguments would be read as a list of two bytes.
Bytes zeros(std::size_t count) {
    return Bytes(count, 0);
}

Bytes with_tail(Bytes front, const Bytes& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// The error for a non-empty slice at position 65536 or later, whose position cannot be converted
// to a 16-bit logical tile.
const std::string conversion_error(quor_runtime::conversion_error_message);

// The image is as long as the largest slice end, empty slices included: slice(0, 2) with slice(8,
// 0) gives 8 bytes, the last six of them zero. Slices are written in list order, so on an overlap
// the later one wins: slice(0, 4) writes 00 3C 01 3C, then slice(2, 2) replaces the second half
// with 00 3D. An empty slice takes up a position but asks for no values. Memory is obtained before
// sizes are checked: the case with an odd slice and an end at 2^62 reports the allocation.
std::vector<PackingCase> packing_cases() {
    return {
        {"one_slice", listed({slice(0, 2)}), Bytes{0x00, 0x3C}, {{0, 0, 1}}},
        {"no_slices", listed({}), std::string("binding has no slices"), {}},
        {"all_slices_empty_at_offset_zero", listed({slice(0, 0), slice(0, 0)}), Bytes{}, {}},
        {"all_slices_empty_image_reaches_largest_offset",
         listed({slice(5, 0), slice(3, 0)}),
         zeros(5),
         {}},
        {"empty_slice_far_out_lengthens_image_with_zeros",
         listed({slice(0, 2), slice(8, 0)}),
         with_tail({0x00, 0x3C}, zeros(6)),
         {{0, 0, 1}}},
        {"image_starts_at_offset_zero_not_at_first_slice",
         listed({slice(10, 4)}),
         with_tail(zeros(10), {0x00, 0x3C, 0x01, 0x3C}),
         {{0, 0, 2}, {0, 1, 2}}},
        {"values_follow_list_order_not_offset_order",
         listed({slice(4, 2), slice(0, 4)}),
         Bytes{0x00, 0x3D, 0x01, 0x3D, 0x00, 0x3C},
         {{0, 0, 1}, {1, 0, 2}, {1, 1, 2}}},
        {"later_slice_overwrites_earlier",
         listed({slice(0, 4), slice(2, 2)}),
         Bytes{0x00, 0x3C, 0x00, 0x3D},
         {{0, 0, 2}, {0, 1, 2}, {1, 0, 1}}},
        {"earlier_slice_never_overwrites_later",
         listed({slice(2, 2), slice(0, 6)}),
         Bytes{0x00, 0x3D, 0x01, 0x3D, 0x02, 0x3D},
         {{0, 0, 1}, {1, 0, 3}, {1, 1, 3}, {1, 2, 3}}},
        {"tile_is_not_the_logical_tile",
         listed({slice(0, 2, 7), slice(2, 2, 3)}),
         Bytes{0x00, 0x3C, 0x00, 0x3D},
         {{0, 0, 1}, {1, 0, 1}}},
        {"odd_size_after_valid_slices_fails_after_their_calls",
         listed({slice(0, 2), slice(2, 4), slice(6, 3), slice(10, 2)}),
         std::string("binding weights has a non-F16 slice"),
         {{0, 0, 1}, {1, 0, 2}, {1, 1, 2}}},
        {"binding_name_is_quoted_unchanged",
         listed({slice(0, 1)}, "w{0} %s\n"),
         std::string("binding w{0} %s\n has a non-F16 slice"),
         {}},
        {"empty_slice_with_odd_offset_is_not_checked",
         listed({slice(3, 0), slice(0, 2)}),
         Bytes{0x00, 0x3D, 0x00},
         {{1, 0, 1}}},
        {"odd_size_checked_before_logical_tile_conversion",
         padded({}, 65536, {slice(0, 3)}),
         std::string("binding weights has a non-F16 slice"),
         {}},
        {"last_u16_logical_tile_is_packed",
         padded({}, 65535, {slice(0, 2)}),
         Bytes{0x00, 0x3B},
         {{65535, 0, 1}}},
        {"empty_slice_past_u16_logical_tiles_is_skipped",
         padded({slice(0, 2)}, 65535, {slice(4, 0)}),
         Bytes{0x00, 0x3C, 0x00, 0x00},
         {{0, 0, 1}}},
        {"non_empty_slice_past_u16_logical_tiles_fails",
         padded({slice(0, 2)}, 65535, {slice(2, 2)}),
         conversion_error,
         {{0, 0, 1}}},
        {"image_too_large_to_allocate",
         listed({slice(0, 3), slice(std::uint64_t{1} << 62, 0)}),
         std::string("binding weights needs 4611686018427387904 bytes, more than can be allocated"),
         {}},
        {"image_longer_than_any_vector",
         listed({slice(u64_max - 1, 1)}, "big"),
         std::string("binding big needs 18446744073709551615 bytes, more than can be allocated"),
         {}},
    };
}

class PackedBindingTest : public testing::TestWithParam<PackingCase> {};

// The calls are compared with a check that does not stop the test, so a wrong call list is
// reported even when the assertion on the outcome then ends it.
TEST_P(PackedBindingTest, ProducesImageOrErrorAfterExactlyTheExpectedCalls) {
    const PackingCase& packing_case = GetParam();
    const Packed packed = pack_recording(built(packing_case.binding));

    EXPECT_EQ(packed.calls, packing_case.expected_calls);
    // A null pointer here means that the case expects an error, so the other branch can take the
    // string without a further check.
    if (const auto* expected_image = std::get_if<Bytes>(&packing_case.expected)) {
        ASSERT_TRUE(packed.image.has_value()) << packed.image.error().message();
        EXPECT_EQ(*packed.image, *expected_image);
    } else {
        ASSERT_FALSE(packed.image.has_value());
        EXPECT_EQ(packed.image.error().message(), std::get<std::string>(packing_case.expected));
        EXPECT_TRUE(packed.image.error().causes().empty());
    }
}

// Descriptions become part of the test names, so a new case needs a unique one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bindings, PackedBindingTest, testing::ValuesIn(packing_cases()),
                         [](const testing::TestParamInfo<PackingCase>& info) {
                             return info.param.description;
                         });

// The slices hold 2 and 3 elements, so the third call is for the first element of the second
// slice, and the two calls that would follow must not happen. The message comes back without the
// binding's name, unlike the errors that packing itself reports.
TEST(PackedBindingTest, ValueFunctionErrorComesBackUnchangedAfterExactlyThreeCalls) {
    const Binding binding = binding_of({slice(0, 4), slice(4, 6)});
    int calls = 0;
    // The value function keeps its own state across calls; only the count is shared.
    const Result<Bytes> image =
        packed_binding(binding,
                       [&calls, made = 0](std::uint16_t, std::uint32_t,
                                          std::uint32_t) mutable -> Result<std::uint16_t> {
                           ++calls;
                           // This counter lives in the function object. If each call ran on a
                           // fresh copy, it would restart at 0 and not reach 3, while the shared
                           // count went on to 5.
                           if (++made == 3) {
                               return quor_runtime::fail_with("sensor {} went dark", 3);
                           }
                           return std::uint16_t{1};
                       });

    EXPECT_EQ(calls, 3);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message(), "sensor 3 went dark");
    EXPECT_TRUE(image.error().causes().empty());
}

// The captured unique_ptr makes the lambda impossible to copy, so a copy anywhere inside
// packed_binding would stop this test from compiling. The two elements are 0x1234 and 0x1235,
// stored low byte first.
TEST(PackedBindingTest, AcceptsMoveOnlyValueFunction) {
    auto base = std::make_unique<std::uint16_t>(0x1234);
    const Result<Bytes> image =
        packed_binding(binding_of({slice(0, 4)}),
                       [base = std::move(base)](std::uint16_t, std::uint32_t linear,
                                                std::uint32_t) -> Result<std::uint16_t> {
                           return static_cast<std::uint16_t>(*base + linear);
                       });
    ASSERT_TRUE(image.has_value());
    // The outer parentheses keep the commas of the byte list from being read as separators between
    // macro arguments.
    EXPECT_EQ(*image, (Bytes{0x34, 0x12, 0x35, 0x12}));
}

struct OverflowCase {
    std::string description;
    Binding binding;
};

void PrintTo(const OverflowCase& overflow_case, std::ostream* out) {
    *out << overflow_case.description;
}

class PackedBindingOverflowTest : public testing::TestWithParam<OverflowCase> {};

// The ends of all slices are computed before anything else. In the last case the slice at position
// 0 could be packed and the one at position 1 has an odd size, yet neither a call nor an error
// comes before the abort caused by the slice at position 2.
TEST_P(PackedBindingOverflowTest, EndPastU64AbortsBeforeAnyOtherCheckOrCall) {
    bool called = false;
    const auto aborted = quor_runtime_testing::run_expecting_abort([&] {
        return packed_binding(
            GetParam().binding,
            [&called](std::uint16_t, std::uint32_t, std::uint32_t) -> Result<std::uint16_t> {
                called = true;
                return std::uint16_t{0};
            });
    });
    EXPECT_FALSE(called);
    // This has to be an assertion that ends the test, since the lines after it dereference the
    // result.
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->message, "attempt to add with overflow");
    EXPECT_NE(aborted->report.find("attempt to add with overflow"), std::string::npos);
}

// An end is file_offset + size. In the second case the empty slice ends at 2^64 - 1, which still
// fits; it is its neighbour, 1 + (2^64 - 1), that overflows.
INSTANTIATE_TEST_SUITE_P(
    Bindings, PackedBindingOverflowTest,
    testing::Values(OverflowCase{"single_slice", binding_of({slice(u64_max - 1, 3)})},
                    OverflowCase{"empty_slice_at_end",
                                 binding_of({slice(u64_max, 0), slice(1, u64_max)})},
                    OverflowCase{"after_odd_slice_and_valid_slices",
                                 binding_of({slice(0, 2), slice(0, 3), slice(u64_max, 1)})}),
    [](const testing::TestParamInfo<OverflowCase>& info) { return info.param.description; });

}  // namespace
}  // namespace quor_trivial_test
