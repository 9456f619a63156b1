/*
 * Turns a list of test descriptions into registry entries, giving each name and entry its own heap
 * allocation so that growth of the vectors moves neither.
 */
#include "quor/harness/testing/generated_registry.hpp"

namespace quor_harness_testing {

GeneratedRegistry::GeneratedRegistry(std::vector<GeneratedTest> tests) {
    for (GeneratedTest& test : tests) {
        // Stored before the entry is built, which takes its name from this string.
        names_.push_back(std::make_unique<std::string>(std::move(test.name)));
        entries_.push_back(std::make_unique<quor_harness::TestEntry>(quor_harness::TestEntry{
            .name = *names_.back(),
            .ignore = test.ignore,
            .source_path = "components/quor-harness/tests/generated_registry.cpp",
            .kind = test.kind,
            .function = test.function,
        }));
        pointers_.push_back(entries_.back().get());
    }
}

}  // namespace quor_harness_testing
