#include <utility>

#include "quor-harness/src/result_adaptor.hpp"
#include "quor-package/src/lib/binding.hpp"
#include "quor-tests/src/main/packed_binding.hpp"
#include "quor-tests/src/main/tests.hpp"
#include "quor-tests/src/main/tests/binding_slice_order_body.hpp"

namespace quor_trivial_test::tests {

quor_harness::TestOutcome randomized_binding_values_follow_logical_slice_order() {
    return quor_harness::adapt_result(binding_values_follow_logical_slice_order(
        [](const quor_package::Binding& binding, auto value) {
            return packed_binding(binding, std::move(value));
        }));
}

}  // namespace quor_trivial_test::tests
