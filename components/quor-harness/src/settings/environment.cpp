/*
 * Supplies an Environment with its lookup function, either over the process's variables or over a
 * fixed map; both tell an unset variable (nothing) from one set to empty text.
 */
#include "quor/harness/environment.hpp"

#include <cstdlib>

namespace quor_harness {

Environment Environment::of_process() {
    return Environment([](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, hence the
        // temporary copy of the name.
        if (const char* value = std::getenv(std::string(name).c_str())) {
            return std::string(value);
        }
        return std::nullopt;
    });
}

Environment Environment::of(std::map<std::string, std::string, std::less<>> variables) {
    return Environment(
        [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
            // The map's transparent std::less<> lets find take the string_view without building a
            // string.
            if (const auto found = variables.find(name); found != variables.end()) {
                return found->second;
            }
            return std::nullopt;
        });
}

}  // namespace quor_harness
