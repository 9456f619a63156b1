#pragma once
// A zero-filled byte buffer of a fixed size, allocated once. Large buffers come from fresh
// anonymous memory, aligned to and advised for transparent huge pages, so that filling them
// takes one page fault per 2 MiB rather than one per 4 KiB; smaller ones come from the heap,
// where freed memory is reused while still warm.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quor_trivial_test {

class ByteImage {
public:
    // From this size on, zeroed() maps fresh memory instead of taking it from the heap. Below
    // it the C library's heap keeps freed blocks and hands them out again already faulted in,
    // which is faster than fresh huge pages (bench-packed-binding's zeroed_fill: about 3 times
    // up to 16 MiB); from it on, the heap maps fresh 4 KiB pages for every block, and huge
    // pages are about 45 times faster.
    static constexpr std::size_t default_mapping_threshold = std::size_t{32} << 20;

    // Where the bytes of an image live.
    enum class Backing { Heap, Mapping };

    // How zeroed() allocates; the defaults serve every caller but this type's tests.
    struct Allocation {
        std::size_t mapping_threshold = default_mapping_threshold;
        // mmap(2)'s signature and contract: the address, or MAP_FAILED with errno set.
        void* (*map)(void* address, std::size_t length, int protection, int flags, int descriptor,
                     long offset) = nullptr;  // nullptr: the system's mmap
    };

    ByteImage() noexcept = default;
    ByteImage(ByteImage&& other) noexcept;
    ByteImage& operator=(ByteImage&& other) noexcept;
    ByteImage(const ByteImage&) = delete;
    ByteImage& operator=(const ByteImage&) = delete;
    ~ByteImage();

    // `size` bytes, all 0; nothing when the system cannot provide that much memory. A mapping
    // that fails for another reason than a lack of memory (a sandbox that forbids it, say) falls
    // back to the heap; one the system will not back with huge pages keeps ordinary pages.
    [[nodiscard]] static std::optional<ByteImage> zeroed(std::size_t size);
    [[nodiscard]] static std::optional<ByteImage> zeroed(std::size_t size,
                                                         const Allocation& allocation);

    [[nodiscard]] std::uint8_t* data() noexcept { return data_; }
    [[nodiscard]] const std::uint8_t* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] Backing backing() const noexcept {
        return mapped_length_ != 0 ? Backing::Mapping : Backing::Heap;
    }

    [[nodiscard]] std::uint8_t& operator[](std::size_t index) noexcept { return data_[index]; }
    [[nodiscard]] const std::uint8_t& operator[](std::size_t index) const noexcept {
        return data_[index];
    }

    [[nodiscard]] std::uint8_t* begin() noexcept { return data_; }
    [[nodiscard]] std::uint8_t* end() noexcept { return data_ + size_; }
    [[nodiscard]] const std::uint8_t* begin() const noexcept { return data_; }
    [[nodiscard]] const std::uint8_t* end() const noexcept { return data_ + size_; }

    [[nodiscard]] std::span<std::uint8_t> bytes() noexcept { return {data_, size_}; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }

    // A copy in a vector, for callers that keep images as vectors.
    operator std::vector<std::uint8_t>() const { return {begin(), end()}; }

    friend bool operator==(const ByteImage& left, const ByteImage& right) noexcept {
        return std::ranges::equal(left.bytes(), right.bytes());
    }
    friend bool operator==(const ByteImage& image, std::span<const std::uint8_t> bytes) noexcept {
        return std::ranges::equal(image.bytes(), bytes);
    }

private:
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    // The whole mapping, from data_ on; 0 when the bytes come from the heap.
    std::size_t mapped_length_ = 0;
};

}  // namespace quor_trivial_test
