/*
 * Tests the randomized check that compares a GEMM with a scalar reference, by handing it small
 * host-side GEMMs: a correct one, two with a planted fault, one that yields a NaN and one that
 * returns an error. For the aborting runs, a wrapper records the last call, and the expected
 * message is rebuilt from that record with the same scalar and tolerance helpers the header
 * offers. Those helpers are therefore pinned separately, on hand-computed values, in the later
 * tests. Another test replays the random draws to verify what the GEMM is given.
 */
#include "diagnostic/tests/blas_gemm_reference.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "diagnostic/tests/blas_gemm.hpp"
#include "main/registry.hpp"
#include "quor/runtime/case_generator.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/testing/abort_capture.hpp"
#include "quor/tests/diagnostic/host_sgemm.hpp"

namespace quor_trivial_test::diagnostic::tests {
namespace {

using quor_runtime_testing::abort_message_of;

// Compared as part of the full abort message, so it has to follow the wording of the assertion it
// quotes, variable names included.
constexpr const char* tolerance_failure = "assertion failed: (observed - scalar).abs() <= 2.0e-5";
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The planted faults. None turns the same code into the correct product, which shows that a
// rejection comes from the fault and not from the loops around it.
enum class Fault { None, SwappedTransposes, DroppedLastTerm };

// A plain dense GEMM with one deliberate fault. It reads the operands as densely stored, so even
// a wrong reading of their layout stays inside the buffers.
quor_runtime::Result<void> faulty_gemm(Fault fault, std::span<const float> left,
                                       std::span<const float> right, std::span<float> output,
                                       std::uint32_t rows, std::uint32_t columns,
                                       std::uint32_t inner, bool transpose_left,
                                       bool transpose_right) {
    // Each operand is read with the other's flag. The fault shows just in cases where the two
    // flags differ; with equal flags the product is still correct.
    const bool read_left_transposed =
        fault == Fault::SwappedTransposes ? transpose_right : transpose_left;
    const bool read_right_transposed =
        fault == Fault::SwappedTransposes ? transpose_left : transpose_right;
    // With inner 1 this leaves no terms at all. Inner must be at least 1, because 0 - 1 would wrap
    // around to the largest unsigned value.
    const std::uint32_t terms = fault == Fault::DroppedLastTerm ? inner - 1 : inner;
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            // Negative zero is the neutral start for a float sum: adding -0.0 to it keeps -0.0,
            // where a start of +0.0 would turn it into +0.0.
            float sum = -0.0f;
            for (std::uint32_t k = 0; k < terms; ++k) {
                // A transposed left operand is stored as inner × rows. With 3 rows and inner 2,
                // L(1, 0) is at index 1 * 2 + 0 = 2 when plain and at 0 * 3 + 1 = 1 when
                // transposed. Both formulas end at rows * inner - 1, so a swapped flag cannot run
                // past the buffer.
                const float l = read_left_transposed ? left[k * rows + r] : left[r * inner + k];
                const float x =
                    read_right_transposed ? right[c * inner + k] : right[k * columns + c];
                sum += l * x;
            }
            output[r * columns + c] = sum;
        }
    }
    return {};
}

// A GEMM's last call, from which the context lines of the case it failed are told.
struct Call {
    int number = 0;  // the calls so far: the case is number - 1
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> output;
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::uint32_t inner = 0;
    bool transpose_left = false;
    bool transpose_right = false;
};

// `gemm`, keeping its last call in `call`.
auto recording(auto gemm, Call& call) {
    // The GEMM is held by value and the record by reference, so the record must outlive the
    // returned lambda. It is mutable because a wrapped GEMM may count its own calls.
    return [gemm, &call](std::span<const float> left, std::span<const float> right,
                         std::span<float> output, std::uint32_t rows, std::uint32_t columns,
                         std::uint32_t inner, std::uint32_t left_stride, std::uint32_t right_stride,
                         bool transpose_left, bool transpose_right) mutable {
        auto result = gemm(left, right, output, rows, columns, inner, left_stride, right_stride,
                           transpose_left, transpose_right);
        // Recorded after the GEMM has run, so that output holds the finished product. The count is
        // carried over from the previous record, and the rest is overwritten.
        call = Call{.number = call.number + 1,
                    .left = {left.begin(), left.end()},
                    .right = {right.begin(), right.end()},
                    .output = {output.begin(), output.end()},
                    .rows = rows,
                    .columns = columns,
                    .inner = inner,
                    .transpose_left = transpose_left,
                    .transpose_right = transpose_right};
        return result;
    };
}

// The tolerance failure at the first element of the call's product out of tolerance, with the
// context lines of its case and of the element.
std::string tolerance_failure_in(const Call& call) {
    // These are the shapes as stored, not the logical ones: a left operand of 3 rows and inner 2
    // is described as 2 × 3 when transposed.
    const std::array<std::uint32_t, 2> left_shape =
        call.transpose_left ? std::array{call.inner, call.rows} : std::array{call.rows, call.inner};
    const std::array<std::uint32_t, 2> right_shape = call.transpose_right
                                                         ? std::array{call.columns, call.inner}
                                                         : std::array{call.inner, call.columns};
    // Goes row by row and stops at the first element out of tolerance. This order has to agree
    // with the property's, or the two would name different elements when several are wrong.
    for (std::uint32_t row = 0; row < call.rows; ++row) {
        for (std::uint32_t column = 0; column < call.columns; ++column) {
            const float scalar =
                scalar_product_element(call.left, left_shape, call.transpose_left, call.right,
                                       right_shape, call.transpose_right, row, column, call.inner);
            const float observed = call.output[row * call.columns + column];
            if (!within_tolerance(observed, scalar)) {
                return fmt::format(
                    "{}\ncontext: case {} of 256: rows {}, inner {}, columns {}, transpose_left "
                    "{}, transpose_right {}\ncontext: element ({}, {}): observed {}, scalar {}",
                    tolerance_failure, call.number - 1, call.rows, call.inner, call.columns,
                    call.transpose_left, call.transpose_right, row, column, observed, scalar);
            }
        }
    }
    // Returned when the recorded product has no fault to report; it can match no tolerance
    // failure, so the comparison in the calling test fails.
    return "every element was within tolerance";
}

// The two unnamed parameters are the strides. They are ignored because faulty_gemm derives its
// indices from the dimensions alone, assuming dense storage.
auto gemm_with(Fault fault) {
    return
        [fault](std::span<const float> left, std::span<const float> right, std::span<float> output,
                std::uint32_t rows, std::uint32_t columns, std::uint32_t inner, std::uint32_t,
                std::uint32_t, bool transpose_left, bool transpose_right) {
            return faulty_gemm(fault, left, right, output, rows, columns, inner, transpose_left,
                               transpose_right);
        };
}

// The control for the tests below: without a fault, the same loops must stay within tolerance in
// every case.
TEST(BlasGemmReference, PassesWithACorrectProduct) {
    const auto result = blas_gemm_matches_scalar_reference(gemm_with(Fault::None));
    EXPECT_TRUE(result.has_value());
}

TEST(BlasGemmReference, AWrongProductAbortsWithTheToleranceAssertion) {
    for (const Fault fault : {Fault::SwappedTransposes, Fault::DroppedLastTerm}) {
        // A fresh record for each fault, so the case number starts again from 0.
        Call call;
        // The record is filled in before the property compares the product, so at the abort it
        // describes the failing case.
        const auto message = abort_message_of(
            [&] { (void)blas_gemm_matches_scalar_reference(recording(gemm_with(fault), call)); });
        EXPECT_EQ(message, tolerance_failure_in(call)) << "fault " << static_cast<int>(fault);
    }
}

TEST(BlasGemmReference, ANaNElementAborts) {
    // The counter lives inside the lambda and is copied with it into the recorder, where it starts
    // at 0.
    auto nan_in_last_case = [calls = 0](std::span<const float> left, std::span<const float> right,
                                        std::span<float> output, std::uint32_t rows,
                                        std::uint32_t columns, std::uint32_t inner, std::uint32_t,
                                        std::uint32_t, bool transpose_left,
                                        bool transpose_right) mutable {
        auto result = faulty_gemm(Fault::None, left, right, output, rows, columns, inner,
                                  transpose_left, transpose_right);
        // All calls before the last return a correct product, so the abort can come from nothing
        // but the final element of the final case. This shows that the comparison reaches the very
        // end.
        if (++calls == blas_gemm_cases) {
            output.back() = nan;
        }
        return result;
    };
    Call call;
    const auto message = abort_message_of(
        [&] { (void)blas_gemm_matches_scalar_reference(recording(nan_in_last_case, call)); });
    EXPECT_EQ(message, tolerance_failure_in(call));
    // The last case, at its last element.
    EXPECT_EQ(call.number, blas_gemm_cases);
    // The rebuilt message comes from a scan much like the property's own, so the position is also
    // checked directly: the last element of a product is (rows - 1, columns - 1).
    EXPECT_NE(message.value_or("").find(fmt::format("\ncontext: element ({}, {}): observed nan, ",
                                                    call.rows - 1, call.columns - 1)),
              std::string::npos)
        << message.value_or("");
}

TEST(BlasGemmReference, AGemmErrorEndsTheTestWithThatError) {
    int calls = 0;
    auto failing = [&calls](std::span<const float>, std::span<const float>, std::span<float> output,
                            std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, bool, bool) -> quor_runtime::Result<void> {
        ++calls;
        // Comparing any element of this output would abort the test.
        for (float& value : output) {
            // NaN fails the tolerance test against any scalar, so the run can end without an abort
            // just when the error is looked at before the output.
            value = nan;
        }
        return quor_runtime::fail_with("the library is out of order");
    };
    const auto result = blas_gemm_matches_scalar_reference(failing);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "the library is out of order");
    // No causes means that the error was handed on as it was, without being wrapped in another
    // one.
    EXPECT_TRUE(result.error().causes().empty());
    EXPECT_EQ(calls, 1);
}

// Replays the draws in their documented order and checks what the GEMM receives in every case.
TEST(BlasGemmReference, DrawsCasesInOrderAndPassesDenseStorages) {
    // Starts from the seed the property is expected to use; from here on, every draw below must
    // come in the property's order, since a single one out of place would shift all that follow.
    quor_runtime::CaseGenerator replay(0x424C415347454D4D);
    int calls = 0;
    std::array<int, 4> storages_seen{};
    auto checking = [&](std::span<const float> left, std::span<const float> right,
                        std::span<float> output, std::uint32_t rows, std::uint32_t columns,
                        std::uint32_t inner, std::uint32_t left_stride, std::uint32_t right_stride,
                        bool transpose_left, bool transpose_right) {
        ++calls;
        // The EXPECT macros evaluate each argument once, so every check takes exactly one draw,
        // even when it fails. Inner is drawn before columns, unlike the order of the parameters.
        EXPECT_EQ(rows, replay.u32_inclusive(1, 16));
        EXPECT_EQ(inner, replay.u32_inclusive(1, 24));
        EXPECT_EQ(columns, replay.u32_inclusive(1, 16));
        EXPECT_EQ(transpose_left, replay.boolean());
        EXPECT_EQ(transpose_right, replay.boolean());
        // Packs the two flags into an index from 0 to 3; a transposed left with a plain right
        // operand counts at index 2.
        ++storages_seen[(transpose_left ? 2 : 0) + (transpose_right ? 1 : 0)];
        // The stride is the length of a stored row: a transposed left operand is inner × rows, so
        // its rows are `rows` long.
        EXPECT_EQ(left_stride, transpose_left ? rows : inner);
        EXPECT_EQ(right_stride, transpose_right ? inner : columns);
        EXPECT_EQ(left.size(), std::size_t{rows} * inner);
        EXPECT_EQ(right.size(), std::size_t{inner} * columns);
        EXPECT_EQ(output.size(), std::size_t{rows} * columns);
        // All left elements are drawn before the right ones, in storage order. Exact equality is
        // right here because both sides do the same float arithmetic.
        for (const float value : left) {
            EXPECT_EQ(value, replay.unit_f32() - 0.5f);
        }
        for (const float value : right) {
            EXPECT_EQ(value, replay.unit_f32() - 0.5f);
        }
        for (const float value : output) {
            // Compares bits because -0.0 == 0.0 holds for floats; the output must arrive as
            // positive zeros.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(value), 0U);
        }
        // A correct product is needed for the property to go on to the next case and use up the
        // same draws as the replay.
        return faulty_gemm(Fault::None, left, right, output, rows, columns, inner, transpose_left,
                           transpose_right);
    };
    EXPECT_TRUE(blas_gemm_matches_scalar_reference(checking).has_value());
    EXPECT_EQ(calls, 256);
    // Guards the value of the random cases themselves: a storage combination that never came up
    // would otherwise go unnoticed.
    for (const int seen : storages_seen) {
        EXPECT_GT(seen, 0) << "every combination of transposed operands occurs";
    }
}

TEST(ScalarProductElement, SumsTermsInAscendingOrderInSinglePrecision) {
    // L(0, k) = 1e8, 1, -1e8 against a column of ones: in single precision the 1 is lost when
    // added to 1e8 first; any other order or a wider accumulator keeps it.
    const std::array<float, 3> left{1e8f, 1.0f, -1e8f};
    const std::array<float, 3> ones{1.0f, 1.0f, 1.0f};
    const std::array<std::uint32_t, 2> left_shape{1, 3};
    const std::array<std::uint32_t, 2> right_shape{3, 1};
    // Neighbouring floats near 1e8 are 8 apart, so 1e8 + 1 rounds back to 1e8 and adding -1e8
    // leaves 0. A double accumulator would give 1.
    EXPECT_EQ(scalar_product_element(left, left_shape, false, ones, right_shape, false, 0, 0, 3),
              0.0f);
    // The same values stored as transposes.
    const std::array<std::uint32_t, 2> left_transposed_shape{3, 1};
    // A single row or column has the same memory layout as its transpose, so the arrays are reused
    // and just shapes and flags change.
    const std::array<std::uint32_t, 2> right_transposed_shape{1, 3};
    EXPECT_EQ(scalar_product_element(left, left_transposed_shape, true, ones,
                                     right_transposed_shape, true, 0, 0, 3),
              0.0f);
}

TEST(ScalarProductElement, ReadsEachStorageAtItsLogicalPositions) {
    // L = [[1, 2], [3, 4], [5, 6]] (3 × 2), R = [[1, 10, 100, 1000], [2, 20, 200, 2000]] (2 × 4).
    const std::array<float, 6> left_plain{1, 2, 3, 4, 5, 6};
    // Holds L column by column, as a 2 × 3 array. L(2, 0) = 5 is at index 4 in the plain storage
    // and at index 2 here.
    const std::array<float, 6> left_transposed{1, 3, 5, 2, 4, 6};
    const std::array<float, 8> right_plain{1, 10, 100, 1000, 2, 20, 200, 2000};
    const std::array<float, 8> right_transposed{1, 2, 10, 20, 100, 200, 1000, 2000};
    const std::array<std::uint32_t, 2> left_shape{3, 2};
    const std::array<std::uint32_t, 2> left_transposed_shape{2, 3};
    const std::array<std::uint32_t, 2> right_shape{2, 4};
    const std::array<std::uint32_t, 2> right_transposed_shape{4, 2};
    // All four storage combinations describe the same two matrices, so each must give the same
    // elements.
    for (const bool transpose_left : {false, true}) {
        for (const bool transpose_right : {false, true}) {
            const std::span<const float> left =
                transpose_left ? std::span<const float>(left_transposed) : left_plain;
            const std::span<const float> right =
                transpose_right ? std::span<const float>(right_transposed) : right_plain;
            // The shape passed in is that of the storage and must switch together with the flag.
            const auto& l_shape = transpose_left ? left_transposed_shape : left_shape;
            const auto& r_shape = transpose_right ? right_transposed_shape : right_shape;
            // Element (2, 3): 5 × 1000 + 6 × 2000.
            EXPECT_EQ(scalar_product_element(left, l_shape, transpose_left, right, r_shape,
                                             transpose_right, 2, 3, 2),
                      17000.0f)
                << transpose_left << transpose_right;
            // Element (1, 1): 3 × 10 + 4 × 20.
            EXPECT_EQ(scalar_product_element(left, l_shape, transpose_left, right, r_shape,
                                             transpose_right, 1, 1, 2),
                      110.0f)
                << transpose_left << transpose_right;
        }
    }
}

// Both results are compared as bits, because an ordinary float comparison would take +0.0 for
// -0.0.
TEST(ScalarProductElement, SingleTermIsTheRoundedProductAndNoTermsIsNegativeZero) {
    const std::array<float, 1> a{0.1f};
    const std::array<float, 1> b{0.3f};
    const std::array<std::uint32_t, 2> shape{1, 1};
    EXPECT_EQ(std::bit_cast<std::uint32_t>(
                  scalar_product_element(a, shape, false, b, shape, true, 0, 0, 1)),
              std::bit_cast<std::uint32_t>(0.1f * 0.3f));
    // With inner 0 no operand is read and the starting value of the sum comes back unchanged.
    const float empty = scalar_product_element(a, shape, false, b, shape, false, 0, 0, 0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(empty), std::bit_cast<std::uint32_t>(-0.0f));
}

// The shape promises three elements but the span holds two. The terms at indices 0 and 1 are in
// range, and the third read, at index 2, must abort rather than go past the end. The right operand
// is full length, so the message refers to the left one.
TEST(ScalarProductElement, PositionsOutsideAnOperandAbort) {
    const std::array<float, 2> short_left{1, 2};
    const std::array<float, 3> right{1, 1, 1};
    const std::array<std::uint32_t, 2> left_shape{1, 3};
    const std::array<std::uint32_t, 2> right_shape{3, 1};
    EXPECT_EQ(abort_message_of([&] {
                  (void)scalar_product_element(short_left, left_shape, false, right, right_shape,
                                               false, 0, 0, 3);
              }),
              "index out of bounds: the len is 2 but the index is 2");
}

TEST(WithinTolerance, BoundIsTheFloatNearestTwoHundredThousandths) {
    const float bound = 2.0e-5f;
    // Pins the exact float, so that the boundary cases below test the intended neighbours.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(bound), 0x37A7C5ACU);
    // The smallest float above the bound; together with the bound itself it shows that the limit
    // is inclusive and has no slack.
    const float just_above = std::nextafter(bound, 1.0f);
    const float infinity = std::numeric_limits<float>::infinity();
    // Each row is observed, scalar, expected. The difference counts by magnitude, so both signs
    // appear. Two equal infinities are rejected because their difference is NaN, and a NaN never
    // compares as less than or equal to the bound.
    const std::vector<std::tuple<float, float, bool>> cases{
        {1.0f, 1.0f, true},          {bound, 0.0f, true},       {0.0f, bound, true},
        {-bound, -0.0f, true},       {just_above, 0.0f, false}, {0.0f, -just_above, false},
        {0.5f, 0.25f, false},        {nan, 0.0f, false},        {0.0f, nan, false},
        {infinity, infinity, false}, {infinity, 0.0f, false},
    };
    for (const auto& [observed, scalar, expected] : cases) {
        EXPECT_EQ(within_tolerance(observed, scalar), expected)
            << "observed " << observed << ", scalar " << scalar;
    }
}

TEST(RandomizedBlasGemmMatchesScalarReference, PassesThroughTheRegistry) {
    const auto entries = registry();
    const auto entry = std::find_if(entries.begin(), entries.end(), [](const auto* e) {
        return e->name == "diagnostic::tests::randomized_blas_gemm_matches_scalar_reference";
    });
    // Ends the test if the name is not registered, because the end iterator must not be
    // dereferenced below.
    ASSERT_NE(entry, entries.end());
    EXPECT_EQ((*entry)->function, &randomized_blas_gemm_matches_scalar_reference);
    // Runs the test through its registry entry. The error text after the check is evaluated on
    // failure alone, so a passing outcome is never asked for an error.
    const auto outcome = (*entry)->function();
    EXPECT_TRUE(outcome.has_value()) << outcome.error().text;
}

}  // namespace
}  // namespace quor_trivial_test::diagnostic::tests
