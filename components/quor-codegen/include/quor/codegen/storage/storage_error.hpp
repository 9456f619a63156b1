#pragma once
// The errors of the storage-layout layer. Each has a fixed display message (lower case, no
// closing full stop) and a one-line debug rendering. A StorageError is always the last link of
// an error chain: it has no cause. quor_runtime::to_error turns it into an error value whose
// message is the display message.

#include <string>
#include <variant>

#include "quor/codegen/mid/amp_order.hpp"
#include "quor/codegen/mid/block_major_order.hpp"

namespace quor_codegen::storage {

struct StorageError {
    struct WrongShard {
        friend constexpr bool operator==(const WrongShard&, const WrongShard&) = default;
    };
    struct InvalidView {
        friend constexpr bool operator==(const InvalidView&, const InvalidView&) = default;
    };
    struct MatrixRank {
        friend constexpr bool operator==(const MatrixRank&, const MatrixRank&) = default;
    };
    struct AmpBlock {
        mid::AmpOrder role;
        friend constexpr bool operator==(const AmpBlock&, const AmpBlock&) = default;
    };
    struct BlockMajorBlock {
        mid::BlockMajorOrder order;
        friend constexpr bool operator==(const BlockMajorBlock&, const BlockMajorBlock&) = default;
    };
    struct Overflow {
        friend constexpr bool operator==(const Overflow&, const Overflow&) = default;
    };

    constexpr StorageError(WrongShard error) : value(error) {}
    constexpr StorageError(InvalidView error) : value(error) {}
    constexpr StorageError(MatrixRank error) : value(error) {}
    constexpr StorageError(AmpBlock error) : value(error) {}
    constexpr StorageError(BlockMajorBlock error) : value(error) {}
    constexpr StorageError(Overflow error) : value(error) {}

    std::variant<WrongShard, InvalidView, MatrixRank, AmpBlock, BlockMajorBlock, Overflow> value;

    friend constexpr bool operator==(const StorageError&, const StorageError&) = default;
};

// e.g. "AMP Output storage dimensions are incompatible with its block shape"
[[nodiscard]] std::string display_message(const StorageError& error);

// e.g. "AmpBlock { role: Left }"
[[nodiscard]] std::string debug_rendering(const StorageError& error);

}  // namespace quor_codegen::storage
