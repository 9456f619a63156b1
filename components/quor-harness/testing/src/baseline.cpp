/*
 * Gives back the text stored in a baseline file, after first rewriting that file from the actual
 * text when QUOR_UPDATE_BASELINES asks for it. Comparing the two texts is left to the caller.
 */
#include "quor/harness/testing/baseline.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quor_harness_testing {
namespace {

bool updating_baselines() {
    const char* value = std::getenv("QUOR_UPDATE_BASELINES");
    // An unset variable and "0" both mean no; other values mean yes.
    return value != nullptr && std::string_view(value) != "0";
}

}  // namespace

std::string baseline(const std::filesystem::path& file, std::string_view actual) {
    if (updating_baselines()) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream written(file, std::ios::binary | std::ios::trunc);
        written.write(actual.data(), static_cast<std::streamsize>(actual.size()));
        // Flushing here brings out a buffered write error, which the stream's destructor would
        // swallow.
        if (!written.flush()) {
            throw std::runtime_error("cannot write the baseline " + file.string());
        }
    }
    std::ifstream read(file, std::ios::binary);
    if (!read) {
        throw std::runtime_error("no baseline " + file.string()
                                 + " (QUOR_UPDATE_BASELINES=1 writes it from the actual text)");
    }
    return {std::istreambuf_iterator<char>(read), std::istreambuf_iterator<char>()};
}

}  // namespace quor_harness_testing
