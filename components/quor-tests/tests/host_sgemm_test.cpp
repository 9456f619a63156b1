/*
 * Checks host_sgemm, a validating front to cblas_sgemm for row-major operands with strides and
 * transposes. Its sibling host_sgemm_through takes the library call as an argument, so the tests
 * can run the same input down two paths: the real library, to compare products, and
 * RecordingSgemm, which keeps the arguments and computes nothing. The error cases go down both
 * paths and compare messages and output bits. The last test establishes which library answers to
 * cblas_sgemm in this process.
 */
#include "quor/tests/diagnostic/host_sgemm.hpp"

#include <dlfcn.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace quor_trivial_test::diagnostic {
namespace {

// Marks floats that must not be read. NaN survives every sum and product it enters and equals
// nothing, itself included, so one stray read makes the comparison of the result fail.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// 2^31, one more than a signed 32-bit integer can hold.
constexpr std::uint32_t above_int32 = 2147483648U;
constexpr std::string_view conversion_message = "out of range integral type conversion attempted";

// Compares floats by their bits, since a vector holding NaN does not even equal itself under ==.
std::vector<std::uint32_t> bits_of(const std::vector<float>& values) {
    std::vector<std::uint32_t> bits;
    for (const float value : values) {
        bits.push_back(std::bit_cast<std::uint32_t>(value));
    }
    return bits;
}

// What host_sgemm_through hands to the library, one record per call.
struct SgemmCall {
    // The operand and output pointers are borrowed from the test's vectors and are meant for
    // comparison while those are alive.
    CBLAS_ORDER order;
    CBLAS_TRANSPOSE transpose_a;
    CBLAS_TRANSPOSE transpose_b;
    blasint m, n, k;
    float alpha;
    const float* a;
    blasint lda;
    const float* b;
    blasint ldb;
    float beta;
    float* c;
    blasint ldc;
};

struct RecordingSgemm {
    // Points at the test's own list, so a copy of this callable still records into the same place.
    std::vector<SgemmCall>* calls;
    void operator()(CBLAS_ORDER order, CBLAS_TRANSPOSE transpose_a, CBLAS_TRANSPOSE transpose_b,
                    blasint m, blasint n, blasint k, float alpha, const float* a, blasint lda,
                    const float* b, blasint ldb, float beta, float* c, blasint ldc) const {
        // Leaves c unwritten: after a recorded call the output still holds what the test put
        // there.
        calls->push_back(
            {order, transpose_a, transpose_b, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc});
    }
};

// L = [[1, 2, 3], [4, 5, 6]] (2 × 3) and R = [[7, 8], [9, 10], [11, 12]] (3 × 2) in each storage.
struct StoredOperands {
    const char* name;
    std::vector<float> left;
    std::vector<float> right;
    // Strides count floats from the start of one stored row to the next, and follow the storage,
    // not the logical shape: the transposed 2 × 3 left operand is stored as three rows of two,
    // with stride 2.
    std::uint32_t left_stride;
    std::uint32_t right_stride;
    bool transpose_left;
    bool transpose_right;
};

std::vector<StoredOperands> worked_storages() {
    const std::vector<float> left{1, 2, 3, 4, 5, 6};
    // L written column by column, which is the row-major storage of its transpose.
    const std::vector<float> left_transposed{1, 4, 2, 5, 3, 6};
    const std::vector<float> right{7, 8, 9, 10, 11, 12};
    const std::vector<float> right_transposed{7, 9, 11, 8, 10, 12};
    return {
        {"plain", left, right, 3, 2, false, false},
        {"both transposed", left_transposed, right_transposed, 2, 3, true, true},
        {"left transposed", left_transposed, right, 2, 2, true, false},
        {"right transposed", left, right_transposed, 3, 3, false, true},
        // Rows padded past their stored columns with NaN, which the product must never read.
        {"padded rows",
         {1, 2, 3, nan, 4, 5, 6},
         {7, 8, nan, 9, 10, nan, 11, 12},
         4,
         3,
         false,
         false},
        {"padded transposed rows",
         {1, 4, nan, 2, 5, nan, 3, 6},
         {7, 9, 11, nan, 8, 10, 12},
         3,
         4,
         true,
         true},
    };
}

TEST(HostSgemm, WorkedProductInEveryStorageOverwritesNaNOutput) {
    for (const StoredOperands& s : worked_storages()) {
        // NaN in the output shows that old content is overwritten: scaling it, even by zero, would
        // leave NaN.
        std::vector<float> output(4, nan);
        const auto result = host_sgemm(s.left, s.right, output, 2, 2, 3, s.left_stride,
                                       s.right_stride, s.transpose_left, s.transpose_right);
        ASSERT_TRUE(result.has_value()) << s.name << ": " << result.error().message();
        // The first element is 1 * 7 + 2 * 9 + 3 * 11 = 58, the last 4 * 8 + 5 * 10 + 6 * 12 =
        // 154. Small whole numbers are exact in float, so == is fair here.
        EXPECT_EQ(output, (std::vector<float>{58, 64, 139, 154})) << s.name;
    }
}

TEST(HostSgemm, HandsTheLibraryExactlyOneRowMajorCall) {
    for (const StoredOperands& s : worked_storages()) {
        std::vector<float> output(4, nan);
        std::vector<SgemmCall> calls;
        const auto result =
            host_sgemm_through(RecordingSgemm{&calls}, s.left, s.right, output, 2, 2, 3,
                               s.left_stride, s.right_stride, s.transpose_left, s.transpose_right);
        ASSERT_TRUE(result.has_value()) << s.name;
        ASSERT_EQ(calls.size(), 1U) << s.name;
        const SgemmCall& call = calls.front();
        // The numbers are the CBLAS constants: 101 for row-major order, 111 for no transpose and
        // 112 for transpose.
        EXPECT_EQ(call.order, 101) << s.name;
        EXPECT_EQ(call.transpose_a, s.transpose_left ? 112 : 111) << s.name;
        EXPECT_EQ(call.transpose_b, s.transpose_right ? 112 : 111) << s.name;
        EXPECT_EQ(call.m, 2) << s.name;
        EXPECT_EQ(call.n, 2) << s.name;
        EXPECT_EQ(call.k, 3) << s.name;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(call.alpha), std::bit_cast<std::uint32_t>(1.0f));
        // Equal addresses mean that the operands go to the library in place, without being packed
        // or transposed into a copy.
        EXPECT_EQ(call.a, s.left.data()) << s.name;
        EXPECT_EQ(call.lda, static_cast<blasint>(s.left_stride)) << s.name;
        EXPECT_EQ(call.b, s.right.data()) << s.name;
        EXPECT_EQ(call.ldb, static_cast<blasint>(s.right_stride)) << s.name;
        // Compared as bits because −0 == +0 holds for floats, while −0 has its sign bit set.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(call.beta), 0U) << "beta must be +0";
        EXPECT_EQ(call.c, output.data()) << s.name;
        EXPECT_EQ(call.ldc, 2) << s.name;
    }
}

TEST(HostSgemm, OutputColumnsSetTheOutputStride) {
    // 1 × 3 times 3 × 4, operand strides wider than any output dimension.
    const std::vector<float> left{1, 2, 3, nan, nan};
    // Three rows of four with stride 5 need 2 * 5 + 4 = 14 floats, as the last row has no padding.
    const std::vector<float> right{1, 0, 0, 1, nan, 0, 1, 0, 1, nan, 0, 0, 1, 1};
    std::vector<float> output(4, nan);
    std::vector<SgemmCall> calls;
    ASSERT_TRUE(host_sgemm_through(RecordingSgemm{&calls}, left, right, output, 1, 4, 3, 5, 5,
                                   false, false));
    ASSERT_EQ(calls.size(), 1U);
    // The stride of the output is its own column count, 4, and not the 5 shared by both operands.
    EXPECT_EQ(calls.front().ldc, 4);
    // The recorded call computed nothing, so the real one still starts from a NaN output. The last
    // column of ones in the right operand sums the left row: 1 + 2 + 3 = 6.
    ASSERT_TRUE(host_sgemm(left, right, output, 1, 4, 3, 5, 5, false, false));
    EXPECT_EQ(output, (std::vector<float>{1, 2, 3, 6}));
}

struct ErrorCase {
    const char* name;
    // A stride must reach the width of a stored row and be at least 1: with inner = 0 the left row
    // is empty, yet a left stride of 0 is refused.
    std::uint32_t rows, columns, inner, left_stride, right_stride;
    bool transpose_left, transpose_right;
    // The length needed is (stored rows − 1) * stride + row width. The base case needs 4 + 4 = 8
    // on the left and 3 * 3 + 3 = 12 on the right. With left stride 6 it is 6 + 4 = 10, so 9 is
    // one short.
    std::size_t left_length, right_length, output_length;
    std::string_view message;
};

// Where a case breaks several rules at once, the expected message fixes which check comes first.
// Callers see that order, so moving a check changes the result here.
TEST(HostSgemm, ErrorsLeaveOutputUntouchedAndNeverCallTheLibrary) {
    const std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();
    constexpr std::string_view dimensions = "host GEMM output dimensions are inconsistent";
    constexpr std::string_view left_stride = "host GEMM left operand stride is too small";
    constexpr std::string_view right_stride = "host GEMM right operand stride is too small";
    constexpr std::string_view left_short = "host GEMM left operand is too short";
    constexpr std::string_view right_short = "host GEMM right operand is too short";
    // The base case, 2 × 4 times 4 × 3 stored densely, is valid with an output of 6.
    const std::vector<ErrorCase> cases{
        {"output one short", 2, 3, 4, 4, 3, false, false, 8, 12, 5, dimensions},
        {"output one long", 2, 3, 4, 4, 3, false, false, 8, 12, 7, dimensions},
        {"empty output", 2, 3, 4, 4, 3, false, false, 8, 12, 0, dimensions},
        {"rows too large", above_int32, 3, 4, 4, 3, false, false, 8, 12, 6, conversion_message},
        {"columns too large", 2, above_int32, 4, 4, 3, false, false, 8, 12, 6, conversion_message},
        {"inner too large, output right", 2, 3, above_int32, 4, 3, false, false, 8, 12, 6,
         conversion_message},
        {"left stride too large", 2, 3, 4, above_int32, 3, false, false, 8, 12, 6,
         conversion_message},
        {"right stride too large", 2, 3, 4, 4, u32_max, false, false, 8, 12, 6, conversion_message},
        // Conversions come before the output check, and that before the operands.
        {"rows too large, output wrong", above_int32, 3, 4, 4, 3, false, false, 8, 12, 5,
         conversion_message},
        {"right stride too large, output wrong", 2, 3, 4, 4, above_int32, false, false, 8, 12, 5,
         conversion_message},
        {"output wrong, operands short", 2, 3, 4, 1, 1, false, false, 0, 0, 5, dimensions},
        // Operands: strides before lengths, left before right.
        {"left stride below its row", 2, 3, 4, 3, 3, false, false, 8, 12, 6, left_stride},
        {"transposed left stride below its row", 2, 3, 4, 1, 3, true, false, 8, 12, 6, left_stride},
        {"right stride below its row", 2, 3, 4, 4, 2, false, false, 8, 12, 6, right_stride},
        {"transposed right stride below its row", 2, 3, 4, 4, 3, false, true, 8, 12, 6,
         right_stride},
        {"zero stride of an empty row", 2, 3, 0, 0, 3, false, false, 0, 0, 6, left_stride},
        {"both strides too small", 2, 3, 4, 3, 2, false, false, 8, 12, 6, left_stride},
        {"left short, right stride too small", 2, 3, 4, 4, 2, false, false, 7, 12, 6, right_stride},
        {"left one short", 2, 3, 4, 4, 3, false, false, 7, 12, 6, left_short},
        {"transposed left one short", 2, 3, 4, 2, 3, true, false, 7, 12, 6, left_short},
        {"padded left without its last padding, one short", 2, 3, 4, 6, 3, false, false, 9, 12, 6,
         left_short},
        {"right one short", 2, 3, 4, 4, 3, false, false, 8, 11, 6, right_short},
        {"transposed right one short", 2, 3, 4, 4, 4, false, true, 8, 11, 6, right_short},
        {"both short", 2, 3, 4, 4, 3, false, false, 0, 0, 6, left_short},
    };
    for (const ErrorCase& c : cases) {
        const std::vector<float> left(c.left_length, 1.0f);
        const std::vector<float> right(c.right_length, 1.0f);
        std::vector<float> output(c.output_length);
        for (std::size_t i = 0; i < output.size(); ++i) {
            // Alternates NaN with distinct negative values, so that clearing, scaling or filling
            // the output would change some bit.
            output[i] = i % 2 == 0 ? nan : -static_cast<float>(i);
        }
        const std::vector<std::uint32_t> before = bits_of(output);

        std::vector<SgemmCall> calls;
        const auto recorded = host_sgemm_through(
            RecordingSgemm{&calls}, left, right, output, c.rows, c.columns, c.inner, c.left_stride,
            c.right_stride, c.transpose_left, c.transpose_right);
        ASSERT_FALSE(recorded.has_value()) << c.name;
        EXPECT_EQ(recorded.error().message(), c.message) << c.name;
        EXPECT_TRUE(recorded.error().causes().empty()) << c.name;
        // An error must be found before the library is reached, not reported after the call.
        EXPECT_TRUE(calls.empty()) << c.name;

        const auto real = host_sgemm(left, right, output, c.rows, c.columns, c.inner, c.left_stride,
                                     c.right_stride, c.transpose_left, c.transpose_right);
        ASSERT_FALSE(real.has_value()) << c.name;
        EXPECT_EQ(real.error().message(), c.message) << c.name;
        // The snapshot predates both runs, so this also covers the recorded one.
        EXPECT_EQ(bits_of(output), before) << c.name;
    }
}

TEST(HostSgemm, OperandsExactlyAsLongAsTheirLastStoredElementAreEnough) {
    // 2 × 3 times 3 × 2 with padded strides: the padding after each last row is not needed.
    const std::vector<float> left{1, 2, 3, nan, nan, 4, 5, 6};
    const std::vector<float> right{7, 8, nan, 9, 10, nan, 11, 12};
    std::vector<float> output(4, nan);
    // The left operand needs 5 + 3 = 8 floats and the right 2 * 3 + 2 = 8, exactly what they hold.
    const auto result = host_sgemm(left, right, output, 2, 2, 3, 5, 3, false, false);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(output, (std::vector<float>{58, 64, 139, 154}));
}

TEST(HostSgemm, LargestLeftStrideWithOneRowReadsOnlyThatRow) {
    const std::vector<float> left{1, 2, 3};
    const std::vector<float> right{7, 8, 9, 10, 11, 12};
    std::vector<float> output(2, nan);
    // 2147483647 is the largest stride that still converts. With one row it is multiplied by zero,
    // so three floats are enough; a check of rows * stride would refuse them.
    const auto result = host_sgemm(left, right, output, 1, 2, 3, 2147483647U, 2, false, false);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(output, (std::vector<float>{58, 64}));
}

TEST(HostSgemm, ZeroDimensionsAreAccepted) {
    const std::vector<float> left{1, 2, 3};
    const std::vector<float> right{7, 8, 9};
    std::vector<float> no_output;
    EXPECT_TRUE(host_sgemm(left, right, no_output, 0, 1, 3, 3, 1, false, false).has_value());
    EXPECT_TRUE(host_sgemm(left, right, no_output, 1, 0, 3, 3, 1, false, false).has_value());
    // By the length rule the 3 × 0 right operand would need 2 * 1 + 0 = 2 floats, but an operand
    // without elements needs none, so empty input is accepted.
    EXPECT_TRUE(host_sgemm({}, {}, no_output, 0, 0, 3, 3, 1, false, false).has_value());
    // No inner terms: every element is the empty sum, whatever the output held.
    std::vector<float> output(6, nan);
    // The left stride is 1 although its rows are empty, because 0 would be refused.
    ASSERT_TRUE(host_sgemm({}, {}, output, 2, 3, 0, 1, 3, false, false).has_value());
    EXPECT_EQ(output, std::vector<float>(6, 0.0f));
}

TEST(OpenBlas, IsTheLibraryBehindCblasSgemm) {
    // The symbol the process resolves, not merely the one this file was compiled against.
    void* const symbol = dlsym(RTLD_DEFAULT, "cblas_sgemm");
    ASSERT_NE(symbol, nullptr);
    Dl_info info{};
    // dladdr reports failure with 0, unlike the many C calls that return 0 on success.
    ASSERT_NE(dladdr(symbol, &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    const std::string file = info.dli_fname;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    const std::string base = file.substr(file.rfind('/') + 1);
    EXPECT_TRUE(base.starts_with("libopenblas")) << file;
    // The address linked into this test and the one found at run time must agree, or the tests
    // above would exercise another library.
    EXPECT_EQ(symbol, reinterpret_cast<void*>(&cblas_sgemm));

    const std::string config = openblas_get_config();
    EXPECT_TRUE(config.starts_with("OpenBLAS")) << config;
    // OpenBLAS lists this flag when it is built with 64-bit integers. blasint would then be wider
    // than the 32-bit range that the conversion errors above rely on.
    EXPECT_EQ(config.find("USE64BITINT"), std::string::npos) << config;
}

}  // namespace
}  // namespace quor_trivial_test::diagnostic
