#pragma once
// Row-major positions and element counts. All arithmetic is in 64-bit sizes and overflow-checked:
// an overflow aborts the running test rather than wrapping around.

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <span>

namespace quor_trivial_test::diagnostic {

// The position of logical element (row, column) of matrix `batch` in a buffer that holds the
// batch's matrices one after another, each dense and row-major with the stored row and column
// counts of the last two entries of `shape`. A transposed matrix holds logical (row, column) at
// stored (column, row). Coordinates are not compared with the matrix: a caller indexing a buffer
// checks the position against the buffer's length.
[[nodiscard]] std::size_t matrix_index(std::span<const std::uint32_t> shape, std::size_t batch,
                                       std::uint32_t row, std::uint32_t column, bool transpose);

// The product of all entries of `shape`, 1 for an empty shape.
[[nodiscard]] std::size_t product(std::span<const std::uint32_t> shape);

// buffer[position], aborting the running test when the position lies outside the buffer.
template <class T>
[[nodiscard]] T& element_at(std::span<T> buffer, std::size_t position,
                            std::source_location where = std::source_location::current());

[[noreturn]] void index_out_of_bounds(std::size_t length, std::size_t position,
                                      std::source_location where);

template <class T>
T& element_at(std::span<T> buffer, std::size_t position, std::source_location where) {
    if (position >= buffer.size()) {
        index_out_of_bounds(buffer.size(), position, where);
    }
    return buffer[position];
}

}  // namespace quor_trivial_test::diagnostic
