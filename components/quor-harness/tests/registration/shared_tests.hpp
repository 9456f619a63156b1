#pragma once
// A test defined in a header that two files of one program include: the program holds it once.

#include "quor/harness/registration.hpp"

namespace quor_registration_fixture::shared {

QUOR_TEST(counts_once) {
    return {};
}

}  // namespace quor_registration_fixture::shared
