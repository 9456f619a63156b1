// A test may return an error value instead of asserting, and may be ignored with a reason.

#include <cctype>
#include <string>

#include "quor/harness/registration.hpp"
#include "quor/runtime/error.hpp"

namespace example::text {

std::string shouted(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

QUOR_TEST(shouting_keeps_the_letters) {
    if (shouted("quor tests") != "QUOR TESTS") {
        return quor_runtime::fail_with("shouted \"quor tests\" as \"{}\"", shouted("quor tests"));
    }
    return {};
}

QUOR_TEST_WITH(shouting_in_greek, .ignore = true, .ignore_message = "needs a locale") {
    return {};
}

}  // namespace example::text
