#include <algorithm>
#include <string>

#include "quor/harness/generators.hpp"
#include "quor/runtime/failure.hpp"

namespace quor_harness::gen {

std::uint64_t Source::replayed_choice(std::uint64_t bound) {
    const std::uint64_t value =
        next_ < replayed_.size() ? std::min(replayed_[next_], bound) : std::uint64_t{0};
    ++next_;
    trace_->values.push_back(value);
    trace_->bounds.push_back(bound);
    return value;
}

namespace detail {

void refuse_generator(const char* what) {
    quor_runtime::fail(std::string("generator refused: ") + what);
}

}  // namespace detail
}  // namespace quor_harness::gen
