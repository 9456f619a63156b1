#pragma once
// A case as bytes, for an input file and for a fuzzer: each choice read from as many bytes as
// its bound needs (none for a bound of 0, one up to 255, two up to 65535, ... eight),
// little-endian, and zeros past the end; a number above the bound is taken modulo the bound
// plus one. So any bytes make a case, and a number within its bound reads as it was written:
// a fuzzer's mutations and comparisons work on the values the generators see.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "quor/harness/generators.hpp"

namespace quor_harness {

// The bytes that a choice of 0 to `bound` takes.
[[nodiscard]] std::size_t byte_width(std::uint64_t bound);

// Reads a case's choices from bytes.
class ChoicesFromBytes final : public gen::ChoiceReader {
public:
    explicit ChoicesFromBytes(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    std::uint64_t choice(std::uint64_t bound) override;
    void fixed(std::uint64_t /*value*/) override {}

private:
    std::span<const unsigned char> bytes_;
    std::size_t next_ = 0;
};

// Reads a case's choices from a list, as a replay does, and writes each as bytes: a draw from
// it gives the bytes that read back as the same case.
class ChoicesToBytes final : public gen::ChoiceReader {
public:
    explicit ChoicesToBytes(std::span<const std::uint64_t> choices) : choices_(choices) {}

    std::uint64_t choice(std::uint64_t bound) override;
    void fixed(std::uint64_t /*value*/) override { ++next_; }

    // The bytes written, without the zeros at their end, which read back as they do.
    [[nodiscard]] std::string bytes() const;

private:
    std::span<const std::uint64_t> choices_;
    std::size_t next_ = 0;
    std::string bytes_;
};

}  // namespace quor_harness
