#pragma once
// A value that several tests share, built once, on first use, by whichever test asks first:
//
//     quor_runtime::Result<TileArray> open_tile_array() { ... }
//     inline constinit quor_harness::SharedValue<TileArray> tile_array{&open_tile_array};
//
//     QUOR_TEST(reads_a_tile) {
//         TileArray& array = tile_array.get();
//         ...
//     }
//
// Tests running at once that ask for it wait for the one that builds it, and then share it. A
// build that fails (an error value, an exception, a failed assertion) is not tried again: every
// test that asks for the value fails at its call of get(), "the shared value could not be built:
// " and the reason, the same for each; a build that skips (QUOR_SKIP) skips each such test alike.
// The value lives until the program ends; each process of a test run in a process of its own builds
// its own.

#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "quor/runtime/error.hpp"

namespace quor_harness {
namespace registration {

// Why a shared value could not be built: a failure, or a build that skipped (QUOR_SKIP).
struct SharedValueFailure {
    std::string reason;
    bool skipped = false;
};

// Fails the running test, at `where`, for the shared value that could not be built; skips it with
// the same reason when the build skipped.
[[noreturn]] void shared_value_failed(const SharedValueFailure& failure,
                                      std::source_location where);
// The reason of the exception being handled, as a build's failure.
[[nodiscard]] SharedValueFailure shared_value_exception();

}  // namespace registration

template <class T>
class SharedValue {
public:
    using Build = quor_runtime::Result<T> (*)();

    constexpr explicit SharedValue(Build build) : build_(build) {}
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    // The value, built by the first call of any thread.
    T& get(std::source_location where = std::source_location::current()) {
        std::call_once(built_, [this] { build(); });
        if (!value_) {
            registration::shared_value_failed(*failure_, where);
        }
        return *value_;
    }

private:
    void build() {
        try {
            if (auto made = build_()) {
                value_.emplace(std::move(*made));
            } else {
                failure_ =
                    registration::SharedValueFailure{quor_runtime::report_form(made.error())};
            }
        } catch (...) {
            failure_ = registration::shared_value_exception();
        }
    }

    Build build_;
    std::once_flag built_;
    std::optional<T> value_;
    std::optional<registration::SharedValueFailure> failure_;  // set when the build failed
};

}  // namespace quor_harness
