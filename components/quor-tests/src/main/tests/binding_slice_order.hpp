#pragma once
// The binding slice-order test: packed_binding puts each slice's value at the slice's file
// offset in logical slice order (the property is in binding_slice_order_body.hpp).

#include <utility>

#include "main/tests/binding_slice_order_body.hpp"
#include "quor/harness/registration.hpp"
#include "quor/package/binding.hpp"
#include "quor/tests/main/packed_binding.hpp"

namespace quor_trivial_test::tests {

QUOR_TEST(randomized_binding_values_follow_logical_slice_order) {
    return binding_values_follow_logical_slice_order(
        [](const quor_package::Binding& binding, auto value) {
            return packed_binding(binding, std::move(value));
        });
}

}  // namespace quor_trivial_test::tests
