#pragma once
// Registries built while a test runs, from names and entry functions: for tests of the harness
// over any registry, even one out of order or with a test that has no function. A program's own
// tests are registered by their definitions (quor/harness/registration.hpp).

#include <memory>
#include <string>
#include <vector>

#include "quor/harness/registry.hpp"

namespace quor_harness_testing {

struct GeneratedTest {
    std::string name;
    quor_harness::TestFunction function;
    bool ignore = false;
    quor_harness::TestKind kind = quor_harness::TestKind::Unit;
};

// Owns its names and entries; `registry()` stays valid while the object lives.
class GeneratedRegistry {
public:
    explicit GeneratedRegistry(std::vector<GeneratedTest> tests);
    [[nodiscard]] quor_harness::Registry registry() const { return pointers_; }

private:
    std::vector<std::unique_ptr<std::string>> names_;
    std::vector<std::unique_ptr<quor_harness::TestEntry>> entries_;
    std::vector<const quor_harness::TestEntry*> pointers_;
};

}  // namespace quor_harness_testing
