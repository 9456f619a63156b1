#pragma once
// A tensor binding of a package and the region slices its values are spread over.

#include <cstdint>
#include <string>
#include <vector>

namespace quor_package {

// One contiguous piece of a binding, held by one tile.
struct RegionSlice {
    std::uint32_t tile = 0;
    std::uint32_t tile_address = 0;
    std::uint64_t file_offset = 0;
    std::uint64_t size = 0;  // bytes; 0 marks an empty slice

    friend bool operator==(const RegionSlice&, const RegionSlice&) = default;
};

// A named tensor; its slices stand in logical order, so a slice's position is its logical tile.
struct Binding {
    std::string name;
    std::string dtype;
    std::vector<std::uint32_t> shape;
    std::vector<RegionSlice> slices;

    friend bool operator==(const Binding&, const Binding&) = default;
};

}  // namespace quor_package
