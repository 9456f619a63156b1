/*
 * Checks the slice-order property from both sides: the real packer must pass it, and three
 * deliberately wrong packers must make it abort with an exactly predicted message. The predictions
 * come from replaying the property's random draws and working out the first chunk that each wrong
 * packer misplaces. Other tests cover how a packer's error is passed on, which bindings and values
 * the packer receives, and the test's entry in the registry.
 */
#include "main/tests/binding_slice_order.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "main/registry.hpp"
#include "main/tests/binding_slice_order_body.hpp"
#include "quor/package/binding.hpp"
#include "quor/runtime/case_generator.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/testing/abort_capture.hpp"
#include "quor/tests/main/packed_binding.hpp"

namespace quor_trivial_test::tests {
namespace {

using quor_package::Binding;
using quor_package::RegionSlice;
using quor_runtime::Result;
using Bytes = std::vector<std::uint8_t>;

// The name as the registry entry carries it, without the root namespace quor_trivial_test.
constexpr std::string_view test_name =
    "tests::randomized_binding_values_follow_logical_slice_order";

// The physical tiles of every case, drawn as the test must draw them: one count, one shuffle.
std::vector<std::vector<std::uint32_t>> expected_permutations() {
    // Seed, case count and slice limit are written out instead of taken from the body header, so a
    // change there shows up as a mismatch rather than moving both sides together.
    quor_runtime::CaseGenerator random(0x6C6F676963616C5F);
    std::vector<std::vector<std::uint32_t>> permutations;
    for (int case_number = 0; case_number < 256; ++case_number) {
        // Count and shuffle draw from one generator, so an extra, missing or reordered draw would
        // shift the cases that follow.
        std::vector<std::uint32_t> physical(random.size_inclusive(1, 128));
        std::iota(physical.begin(), physical.end(), std::uint32_t{0});
        random.shuffle(physical);
        permutations.push_back(std::move(physical));
    }
    return permutations;
}

// The failure of the equality assertion in case `case_number`, whose tiles are `physical`, with
// the line of the case's context.
std::string equality_failure(std::uint64_t left, std::uint64_t right, std::size_t case_number,
                             const std::vector<std::uint32_t>& physical) {
    // Must match the assertion text and the property's context format character for character,
    // since the whole message is compared. The left value is the chunk read back, the right one
    // its expected number.
    return fmt::format(
        "assertion `left == right` failed\n  left: {}\n right: {}\n"
        "context: case {} of 256: {} slices on tiles [{}]",
        left, right, case_number, physical.size(), fmt::join(physical, ", "));
}

// The first chunk whose slice sits on another tile than its own number, as "left: tile, right:
// chunk number".
std::string first_tile_mismatch() {
    const auto permutations = expected_permutations();
    for (std::size_t case_number = 0; case_number < permutations.size(); ++case_number) {
        const auto& physical = permutations[case_number];
        for (std::size_t logical = 0; logical < physical.size(); ++logical) {
            // Serves both tile-based packers, because the tiles are a permutation of 0 to n-1 and
            // both leave the tile number at the slice's offset. For tiles [0, 2, 1], chunk 0 still
            // matches and chunk 1 is the first failure, with left 2 and right 1.
            if (physical[logical] != logical) {
                return equality_failure(physical[logical], logical, case_number, physical);
            }
        }
    }
    // Equals no assertion message, so draws that cannot expose the wrong packing do not count as a
    // rejection.
    return "every permutation was the identity";
}

// Chunk 1 of the first case with two slices or more, read big-endian: 256 where 1 is expected.
std::string first_byte_order_mismatch() {
    const auto permutations = expected_permutations();
    for (std::size_t case_number = 0; case_number < permutations.size(); ++case_number) {
        // Chunk 0 holds the value 0, whose two bytes are equal, so a case with one slice looks the
        // same in either byte order.
        if (permutations[case_number].size() >= 2) {
            return equality_failure(256, 1, case_number, permutations[case_number]);
        }
    }
    return "every case had one slice";
}

// Wrong packings the property must reject.

// Numbers each slice by the physical tile it sits on.
Result<Bytes> pack_numbering_by_tile(const Binding& binding, auto value) {
    // The wrapper replaces the first argument before calling the real value function, so offsets
    // and byte order stay those of packed_binding and just the numbering is wrong.
    return packed_binding(binding,
                          [&binding, value = std::move(value)](
                              std::uint16_t logical_tile, std::uint32_t linear,
                              std::uint32_t elements) mutable -> Result<std::uint16_t> {
                              const auto tile = quor_runtime::narrow<std::uint16_t>(
                                  binding.slices[logical_tile].tile);
                              if (!tile) {
                                  return std::unexpected(tile.error());
                              }
                              return value(*tile, linear, elements);
                          });
}

// Packs the slices in the order of their tiles, each still at its own file offset.
Result<Bytes> pack_sorted_by_tile(const Binding& binding, auto value) {
    // Sorting a copy moves whole slices, offsets included. Tiles [2, 0, 1] at offsets 0, 2, 4
    // become tiles 0, 1, 2 at offsets 2, 4, 0; numbered in that order, the file reads 2, 0, 1,
    // which are the tile numbers again.
    Binding sorted = binding;
    std::ranges::stable_sort(sorted.slices, std::less{}, &RegionSlice::tile);
    return packed_binding(sorted, std::move(value));
}

// Stores every 16-bit value high byte first.
Result<Bytes> pack_big_endian(const Binding& binding, auto value) {
    auto bytes = packed_binding(binding, std::move(value));
    // An error from packed_binding is returned as it came; there are no bytes to swap then.
    if (bytes) {
        for (std::size_t low = 0; low + 1 < bytes->size(); low += 2) {
            std::swap((*bytes)[low], (*bytes)[low + 1]);
        }
    }
    return bytes;
}

// One case of the parameterized test. The description also becomes the test name's suffix, so it
// must be unique and made of letters, digits and underscores. The expected failure is a function,
// so the permutations are replayed when the test runs and not while the cases are being listed.
struct WrongPacking {
    std::string description;
    std::function<Result<void>()> run_property;
    std::function<std::string()> expected_failure;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WrongPacking.
void PrintTo(const WrongPacking& packing, std::ostream* out) {
    *out << packing.description;
}

// The packers take `auto` parameters and are therefore templates without a single address to pass
// on, which is why each is wrapped in a generic lambda.
std::vector<WrongPacking> wrong_packings() {
    return {
        {"numbering_by_tile",
         [] {
             return binding_values_follow_logical_slice_order(
                 [](const Binding& binding, auto value) {
                     return pack_numbering_by_tile(binding, std::move(value));
                 });
         },
         first_tile_mismatch},
        {"sorted_by_tile",
         [] {
             return binding_values_follow_logical_slice_order(
                 [](const Binding& binding, auto value) {
                     return pack_sorted_by_tile(binding, std::move(value));
                 });
         },
         first_tile_mismatch},
        // The first chunk that tells the byte orders apart is chunk 1 of the first case with two
        // slices or more: 1 read low byte first from 0x00, 0x01.
        {"big_endian",
         [] {
             return binding_values_follow_logical_slice_order(
                 [](const Binding& binding, auto value) {
                     return pack_big_endian(binding, std::move(value));
                 });
         },
         first_byte_order_mismatch},
    };
}

class WrongPackingTest : public testing::TestWithParam<WrongPacking> {};

TEST_P(WrongPackingTest, PropertyAbortsAtTheFirstMisplacedChunk) {
    const auto aborted =
        quor_runtime_testing::run_expecting_abort([] { return GetParam().run_property(); });
    // Stops here if the property did not abort, since the checks below dereference the result.
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->message, GetParam().expected_failure());
    // Shows that the abort was raised by the property's own assertion and not somewhere inside the
    // packer. The position within the file is left open, so edits to the header do not break the
    // check.
    EXPECT_NE(
        aborted->report.find(
            " panicked at components/quor-tests/src/main/tests/binding_slice_order_body.hpp:"),
        std::string::npos)
        << aborted->report;
}

INSTANTIATE_TEST_SUITE_P(Packings, WrongPackingTest, testing::ValuesIn(wrong_packings()),
                         [](const testing::TestParamInfo<WrongPacking>& info) {
                             return info.param.description;
                         });

// The packer fails in the first case, so a count of 1 shows that the property returned at once
// instead of going on to the other 255.
TEST(BindingSliceOrderTest, PackerErrorEndsTheTestUnchanged) {
    int packings = 0;
    const Result<void> result = binding_values_follow_logical_slice_order(
        [&packings](const Binding&, auto) -> Result<Bytes> {
            ++packings;
            return quor_runtime::fail_with("binding {} is sealed", "mapped");
        });
    EXPECT_EQ(packings, 1);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "binding mapped is sealed");
}

TEST(BindingSliceOrderTest, PacksTheMappedBindingOfEveryCaseWithLogicalTileValues) {
    const auto permutations = expected_permutations();
    std::vector<Binding> packed;
    const Result<void> result = binding_values_follow_logical_slice_order(
        [&packed](const Binding& binding, auto value) -> Result<Bytes> {
            // Copied because the property builds a new binding for each case and drops it at the
            // end of that case.
            packed.push_back(binding);
            // The value is the logical tile, whatever the element index and count say.
            const Result<std::uint16_t> probe = value(std::uint16_t{77}, 5, 9);
            // An EXPECT is needed here: the ASSERT macros return without a value, which a lambda
            // returning a Result does not allow.
            EXPECT_TRUE(probe.has_value() && *probe == 77);
            return packed_binding(binding, std::move(value));
        });
    ASSERT_TRUE(result.has_value()) << result.error().message();

    // Equal lengths are required first, as the loop uses one index for both lists.
    ASSERT_EQ(packed.size(), permutations.size());
    for (std::size_t case_number = 0; case_number < packed.size(); ++case_number) {
        const auto& physical = permutations[case_number];
        Binding expected{.name = "mapped",
                         .dtype = "f16",
                         .shape = {static_cast<std::uint32_t>(physical.size())},
                         .slices = {}};
        for (std::size_t logical = 0; logical < physical.size(); ++logical) {
            // Elements are two bytes wide and back to back, so slice 3 starts at offset 6 whatever
            // its tile.
            expected.slices.push_back(RegionSlice{.tile = physical[logical],
                                                  .tile_address = 0x100000,
                                                  .file_offset = 2 * logical,
                                                  .size = 2});
        }
        ASSERT_EQ(packed[case_number], expected) << "case " << case_number;
    }
}

TEST(BindingSliceOrderTest, RegisteredTestPasses) {
    EXPECT_TRUE(randomized_binding_values_follow_logical_slice_order().has_value());
}

TEST(BindingSliceOrderTest, RegistryRunsTheTestFunction) {
    const auto entries = quor_trivial_test::registry();
    // The entries are pointers; the projection reads the name through each of them, and the double
    // dereference below goes from iterator to pointer to entry.
    const auto entry = std::ranges::find(entries, test_name, &quor_harness::TestEntry::name);
    ASSERT_NE(entry, entries.end());
    const quor_harness::TestEntry& test = **entry;
    // Comparing addresses ties the name to this very function without running it again.
    EXPECT_EQ(test.function, &randomized_binding_values_follow_logical_slice_order);
}

}  // namespace
}  // namespace quor_trivial_test::tests
