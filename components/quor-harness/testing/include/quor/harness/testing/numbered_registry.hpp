#pragma once
// Registries of many numbered tests that all run one function, built at compile time like any
// registry: "bench::t00000", "bench::t00001", ... each a constant entry, the list sorted and
// checked by the same builder as the suite's.

#include <array>
#include <cstddef>
#include <source_location>
#include <string_view>

#include "quor/harness/registration.hpp"
#include "quor/harness/registry.hpp"

namespace quor_harness_testing {

inline constexpr std::string_view numbered_prefix = "bench::t";
inline constexpr std::size_t numbered_digits = 5;
inline constexpr std::size_t numbered_name_length = numbered_prefix.size() + numbered_digits;

template <std::size_t Count>
consteval std::array<char, Count * numbered_name_length> numbered_names() {
    static_assert(Count <= 100'000, "five digits number at most 100,000 tests");
    std::array<char, Count * numbered_name_length> names{};
    for (std::size_t i = 0; i < Count; ++i) {
        char* name = names.data() + i * numbered_name_length;
        std::copy(numbered_prefix.begin(), numbered_prefix.end(), name);
        std::size_t number = i;
        for (std::size_t digit = numbered_name_length; digit > numbered_prefix.size(); --digit) {
            name[digit - 1] = static_cast<char>('0' + number % 10);
            number /= 10;
        }
    }
    return names;
}

// `Count` tests named by their number, each running `function`.
template <std::size_t Count, quor_harness::TestFunction function>
struct NumberedRegistry {
    static constexpr std::array<char, Count* numbered_name_length> names = numbered_names<Count>();

    static constexpr std::array<quor_harness::TestEntry, Count> entries = []() consteval {
        std::array<quor_harness::TestEntry, Count> made{};
        for (std::size_t i = 0; i < Count; ++i) {
            made[i] = quor_harness::TestEntry{
                .name =
                    std::string_view(names.data() + i * numbered_name_length, numbered_name_length),
                .source_path = std::source_location::current().file_name(),
                .function = function,
            };
        }
        return made;
    }
    ();

    static constexpr std::array<const quor_harness::TestEntry*, Count> sorted = []() consteval {
        std::array<const quor_harness::TestEntry*, Count> pointers{};
        for (std::size_t i = 0; i < Count; ++i) {
            pointers[i] = &entries[i];
        }
        return quor_harness::sorted_registry(pointers);
    }
    ();

    static quor_harness::Registry registry() { return sorted; }
};

}  // namespace quor_harness_testing
