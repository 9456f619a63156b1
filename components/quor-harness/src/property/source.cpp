/*
 * Replays a recorded case: each drawn choice comes from the reader when there is one, else from
 * the replayed values in order, and goes into the trace with its bound.
 */
#include <algorithm>
#include <string>

#include "quor/harness/generators.hpp"
#include "quor/runtime/failure.hpp"

namespace quor_harness::gen {

std::uint64_t Source::replayed_choice(std::uint64_t bound) {
    std::uint64_t value = 0;
    if (reader_ != nullptr) {
        value = std::min(reader_->choice(bound), bound);
    } else if (next_ < replayed_.size()) {
        // A value over the bound is lowered to it, so 9 under a bound of 5 gives 5; past the end
        // the choice stays 0.
        value = std::min(replayed_[next_], bound);
    }
    ++next_;
    trace_->values.push_back(value);
    trace_->bounds.push_back(bound);
    return value;
}

void Source::replayed_fixed_choice(std::uint64_t value) {
    if (reader_ != nullptr) {
        reader_->fixed(value);
    }
    ++next_;
    trace_->bounds.push_back(value);
}

namespace detail {

void refuse_generator(const char* what) {
    quor_runtime::fail(std::string("generator refused: ") + what);
}

}  // namespace detail
}  // namespace quor_harness::gen
