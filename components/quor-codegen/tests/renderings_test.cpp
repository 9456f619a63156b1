// Debug renderings, display messages and equality of the storage layer's value types.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quor/codegen/mid/amp_order.hpp"
#include "quor/codegen/mid/block_major_order.hpp"
#include "quor/codegen/mid/precision.hpp"
#include "quor/codegen/storage/coordinates.hpp"
#include "quor/codegen/storage/storage_error.hpp"
#include "quor/runtime/debug.hpp"
#include "quor/runtime/error.hpp"

namespace {

using quor_codegen::mid::AmpOrder;
using quor_codegen::mid::BlockMajorOrder;
using quor_codegen::mid::Precision;
using quor_codegen::storage::Coordinates;
using quor_codegen::storage::StorageError;

// actual owns its text, so it outlives whatever temporary a rendering call returns; expected only
// views literals, which live as long as the program.
struct RenderingCase {
    std::string actual;
    std::string_view expected;
};

// Pins each text to the character, braces and spaces included, so a changed rendering needs its
// entry here changed with it.
TEST(Renderings, AreExactlyTheSystemsTexts) {
    using quor_runtime::debug_string;
    // 0 and 65535 are the two ends of the std::uint16_t range in which block sizes are rendered.
    // The same error serves a debug and a display entry, since both embed the rendering of the
    // order.
    const StorageError block_major_error =
        StorageError::BlockMajorBlock{BlockMajorOrder::TransposedMatrix{0, 65535}};
    // Debug texts come first, then display messages. Two entries test numbers at the end of their
    // range: the exponent -128 must appear as a signed decimal number, and the row 4294967295 must
    // not turn negative. The debug text of the block-major error closes two pairs of braces, one
    // for the order and one for the error around it.
    const std::vector<RenderingCase> cases = {
        {debug_string(AmpOrder::Left), "Left"},
        {debug_string(AmpOrder::TransposedLeft), "TransposedLeft"},
        {debug_string(AmpOrder::TransposedRight), "TransposedRight"},
        {debug_string(AmpOrder::Output), "Output"},
        {debug_string(AmpOrder::TransposedOutput), "TransposedOutput"},
        {debug_string(BlockMajorOrder{BlockMajorOrder::Matrix{16, 32}}),
         "Matrix { row_block: 16, column_block: 32 }"},
        {debug_string(BlockMajorOrder{BlockMajorOrder::TransposedMatrix{0, 65535}}),
         "TransposedMatrix { row_block: 0, column_block: 65535 }"},
        {debug_string(Precision{Precision::F8F143{-128}}), "F8F143 { scale_exponent: -128 }"},
        {debug_string(Precision{Precision::F16{}}), "F16"},
        {debug_string(Precision{Precision::F32{}}), "F32"},
        {debug_string(Coordinates{0, 2}), "(0, 2)"},
        {debug_string(Coordinates{4294967295, 17}), "(4294967295, 17)"},

        {debug_string(StorageError{StorageError::WrongShard{}}), "WrongShard"},
        {debug_string(StorageError{StorageError::InvalidView{}}), "InvalidView"},
        {debug_string(StorageError{StorageError::MatrixRank{}}), "MatrixRank"},
        {debug_string(StorageError{StorageError::AmpBlock{AmpOrder::Left}}),
         "AmpBlock { role: Left }"},
        {debug_string(block_major_error),
         "BlockMajorBlock { order: TransposedMatrix { row_block: 0, column_block: 65535 } }"},
        {debug_string(StorageError{StorageError::Overflow{}}), "Overflow"},

        {display_message(StorageError::WrongShard{}), "view does not refer to the supplied shard"},
        {display_message(StorageError::InvalidView{}),
         "view extents are not a valid subset of the shard"},
        {display_message(StorageError::MatrixRank{}),
         "matrix storage requires a tensor of rank at least two"},
        {display_message(StorageError::AmpBlock{AmpOrder::TransposedOutput}),
         "AMP TransposedOutput storage dimensions are incompatible with its block shape"},
        {display_message(StorageError::AmpBlock{AmpOrder::Left}),
         "AMP Left storage dimensions are incompatible with its block shape"},
        {display_message(block_major_error),
         "block-major TransposedMatrix { row_block: 0, column_block: 65535 } storage dimensions "
         "are incompatible with its block shape"},
        {display_message(StorageError::BlockMajorBlock{BlockMajorOrder::Matrix{16, 32}}),
         "block-major Matrix { row_block: 16, column_block: 32 } storage dimensions are "
         "incompatible with its block shape"},
        {display_message(StorageError::Overflow{}), "tensor storage size overflowed"},
    };
    // EXPECT_EQ does not end the test, so one run reports every text that differs.
    for (const RenderingCase& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(Renderings, StorageErrorBecomesAnErrorValueWithItsDisplayMessageAlone) {
    // Two errors with a fixed message and two whose message is built from the value they carry, so
    // the conversion is tried on both kinds.
    const std::vector<StorageError> errors = {
        StorageError::WrongShard{},
        StorageError::AmpBlock{AmpOrder::Output},
        StorageError::BlockMajorBlock{BlockMajorOrder::Matrix{1, 2}},
        StorageError::Overflow{},
    };
    for (const StorageError& error : errors) {
        const quor_runtime::Error value = quor_runtime::to_error(error);
        // Compared with display_message and not with literals, because AreExactlyTheSystemsTexts
        // already pins the wording.
        EXPECT_EQ(value.message(), display_message(error));
        // The conversion must add no causes: the display message is all that the error value
        // carries.
        EXPECT_TRUE(value.causes().empty());
    }
}

TEST(Equality, HoldsForTheSameVariantWithEqualFieldsOnly) {
    const Precision f8_plus_3 = Precision::F8F143{3};
    EXPECT_EQ(f8_plus_3, Precision{Precision::F8F143{3}});
    EXPECT_NE(f8_plus_3, Precision{Precision::F8F143{-3}});
    // Both are built without a value, so only the alternative held can tell them apart.
    EXPECT_NE(Precision{Precision::F16{}}, Precision{Precision::F32{}});

    // Each of the other two orders differs from this one in a single respect: matrix_2_1 swaps the
    // block sizes, and transposed_1_2 keeps them but holds the other alternative.
    const BlockMajorOrder matrix_1_2 = BlockMajorOrder::Matrix{1, 2};
    const BlockMajorOrder matrix_2_1 = BlockMajorOrder::Matrix{2, 1};
    const BlockMajorOrder transposed_1_2 = BlockMajorOrder::TransposedMatrix{1, 2};
    EXPECT_EQ(matrix_1_2, BlockMajorOrder{BlockMajorOrder::Matrix(1, 2)});
    EXPECT_NE(matrix_1_2, matrix_2_1);
    EXPECT_NE(matrix_1_2, transposed_1_2);

    const StorageError left_block = StorageError::AmpBlock{AmpOrder::Left};
    EXPECT_EQ(left_block, StorageError{StorageError::AmpBlock{AmpOrder::Left}});
    // Same alternative with another role: the carried value must take part in the comparison.
    EXPECT_NE(left_block, StorageError{StorageError::AmpBlock{AmpOrder::Output}});
    EXPECT_NE(StorageError{StorageError::InvalidView{}}, StorageError{StorageError::WrongShard{}});
}

}  // namespace
