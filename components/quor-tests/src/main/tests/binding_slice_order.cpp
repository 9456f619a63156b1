// The binding slice-order test in a unit of its own: a program holds the test when it links this
// object. The test is defined in the header, which its unit tests include too.

#include "main/tests/binding_slice_order.hpp"
