/*
 * Makes a folder for a running test on request and returns its path. The public call finds the
 * calling thread's test context, which makes the folder once and keeps it; the name is built from
 * a base folder, the test's name and a unique suffix.
 */
#include "quor/harness/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "quor/runtime/failure.hpp"
#include "quor/runtime/test_context.hpp"
#include "verdict/test_run_context.hpp"

namespace quor_harness {
namespace {

std::filesystem::path base_folder() {
    const char* runner_folder = std::getenv("TEST_TMPDIR");
    // An empty TEST_TMPDIR counts as unset.
    if (runner_folder != nullptr && *runner_folder != '\0') {
        return runner_folder;
    }
    std::error_code error;
    std::filesystem::path system_folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : system_folder;
}

std::string folder_name_part(std::string_view test_name) {
    std::string part(test_name);
    for (char& c : part) {
        // Replacing '/' keeps the name a single path component: "a/b c" becomes "a_b_c".
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                          || c == '-' || c == '_' || c == '.';
        c = kept ? c : '_';
    }
    return part;
}

}  // namespace

std::filesystem::path make_test_folder(std::string_view test_name) {
    const std::filesystem::path base = base_folder();
    std::string path = (base / ("quor-" + folder_name_part(test_name) + "-XXXXXX")).string();
    // mkdtemp writes the unique suffix over the X's in place, so the path must be a mutable
    // string.
    if (::mkdtemp(path.data()) == nullptr) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        quor_runtime::fail(fmt::format("the test's folder could not be made in {}: {}",
                                       base.string(), std::generic_category().message(error)));
    }
    return path;
}

const std::filesystem::path& temp_dir() {
    auto* context = dynamic_cast<TestRunContext*>(quor_runtime::current_test_context());
    if (context == nullptr) {
        quor_runtime::fail("quor_harness::temp_dir() is only for the running test's own thread");
    }
    return context->temp_dir();
}

}  // namespace quor_harness
