// The result adaptor: a body's error value becomes "Error: ..." in the test's captured standard
// error, and a failure of kind Error with a text that the report never shows and the error's
// report form.

#include "quor/harness/result_adaptor.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "quor/runtime/capture.hpp"

namespace {

struct Adapted {
    quor_harness::TestOutcome outcome;
    std::string captured;
};

Adapted adapt(const quor_runtime::Result<void>& result) {
    const auto buffer = std::make_shared<quor_runtime::CaptureBuffer>();
    const quor_runtime::ScopedCapture capture(buffer);
    auto outcome = quor_harness::adapt_result(result);
    return {std::move(outcome), buffer->contents()};
}

TEST(ResultAdaptor, PassesSuccessThroughSilently) {
    const Adapted adapted = adapt({});
    EXPECT_TRUE(adapted.outcome.has_value());
    EXPECT_EQ(adapted.captured, "");
}

TEST(ResultAdaptor, ReportsAnErrorValueAndFailsWithStatusOne) {
    const Adapted adapted = adapt(quor_runtime::fail_with("no slice covers tile {}", 12));
    ASSERT_FALSE(adapted.outcome.has_value());
    EXPECT_EQ(adapted.outcome.error().kind, quor_harness::FailureKind::Error);
    EXPECT_EQ(adapted.outcome.error().text,
              "the test returned a termination value with a non-zero status code (1) which "
              "indicates a failure");
    EXPECT_EQ(adapted.outcome.error().error_report_form, "no slice covers tile 12");
    EXPECT_EQ(adapted.captured, "Error: no slice covers tile 12\n");
}

}  // namespace
