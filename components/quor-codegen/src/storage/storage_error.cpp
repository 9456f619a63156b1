/*
 * Gives a StorageError two texts: a sentence for display and a structural form for debugging. Each
 * function visits the variant in error.value with its own visitor. The AMP and block-major errors
 * embed the renderings of their role or order from the mid layer, so a change to those texts shows
 * up in both functions here. Neither visitor has a generic fallback, so a new alternative needs an
 * overload in each.
 */
#include "quor/codegen/storage/storage_error.hpp"

namespace quor_codegen::storage {
namespace {

// Starts with a space because it is appended directly to a rendered role or order, as in "AMP Left
// storage dimensions are incompatible with its block shape".
constexpr const char* incompatible_block_shape =
    " storage dimensions are incompatible with its block shape";

}  // namespace

std::string display_message(const StorageError& error) {
    struct Display {
        std::string operator()(const StorageError::WrongShard&) const {
            return "view does not refer to the supplied shard";
        }
        std::string operator()(const StorageError::InvalidView&) const {
            return "view extents are not a valid subset of the shard";
        }
        std::string operator()(const StorageError::MatrixRank&) const {
            return "matrix storage requires a tensor of rank at least two";
        }
        std::string operator()(const StorageError::AmpBlock& e) const {
            return "AMP " + mid::debug_rendering(e.role) + incompatible_block_shape;
        }
        std::string operator()(const StorageError::BlockMajorBlock& e) const {
            return "block-major " + mid::debug_rendering(e.order) + incompatible_block_shape;
        }
        std::string operator()(const StorageError::Overflow&) const {
            return "tensor storage size overflowed";
        }
    };
    return std::visit(Display{}, error.value);
}

std::string debug_rendering(const StorageError& error) {
    struct Render {
        std::string operator()(const StorageError::WrongShard&) const { return "WrongShard"; }
        std::string operator()(const StorageError::InvalidView&) const { return "InvalidView"; }
        std::string operator()(const StorageError::MatrixRank&) const { return "MatrixRank"; }
        std::string operator()(const StorageError::AmpBlock& e) const {
            return "AmpBlock { role: " + mid::debug_rendering(e.role) + " }";
        }
        std::string operator()(const StorageError::BlockMajorBlock& e) const {
            return "BlockMajorBlock { order: " + mid::debug_rendering(e.order) + " }";
        }
        std::string operator()(const StorageError::Overflow&) const { return "Overflow"; }
    };
    return std::visit(Render{}, error.value);
}

}  // namespace quor_codegen::storage
