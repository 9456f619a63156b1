#include "quor/tests/main/byte_image.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>

namespace quor_trivial_test {
namespace {

static_assert(std::is_same_v<off_t, long>,
              "ByteImage::Allocation::map takes mmap's offset as long");

constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t round_up(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

void* map_anonymous(const ByteImage::Allocation& allocation, std::size_t length) {
    auto* const map = allocation.map != nullptr ? allocation.map : &::mmap;
    return map(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

// A hint only: a kernel without transparent huge pages, or with them switched off, refuses it
// and the mapping keeps ordinary pages.
void advise_huge_pages(void* address, std::size_t length) {
    static_cast<void>(::madvise(address, length, MADV_HUGEPAGE));
}

}  // namespace

ByteImage::ByteImage(ByteImage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_length_(std::exchange(other.mapped_length_, 0)) {}

ByteImage& ByteImage::operator=(ByteImage&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_length_ = std::exchange(other.mapped_length_, 0);
    }
    return *this;
}

ByteImage::~ByteImage() {
    release();
}

void ByteImage::release() noexcept {
    if (mapped_length_ != 0) {
        static_cast<void>(::munmap(data_, mapped_length_));
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_length_ = 0;
}

std::optional<ByteImage> ByteImage::zeroed(std::size_t size) {
    return zeroed(size, Allocation{});
}

std::optional<ByteImage> ByteImage::zeroed(std::size_t size, const Allocation& allocation) {
    ByteImage image;
    if (size == 0) {
        return image;
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // The image takes over `length` bytes mapped at `address`, advised for huge pages.
    const auto adopt_mapping = [&](void* address, std::size_t length) {
        image.data_ = static_cast<std::uint8_t*>(address);
        image.size_ = size;
        image.mapped_length_ = length;
        advise_huge_pages(address, length);
        return std::move(image);
    };
    // No address space holds more; the alignment arithmetic below cannot overflow under it.
    if (size
        > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) - 2 * huge_page) {
        return std::nullopt;
    }

    if (size >= allocation.mapping_threshold) {
        // Whole huge pages from a huge-page boundary on: map one huge page more than that, then
        // give back what lies before the boundary and after the last huge page.
        const std::size_t length = round_up(size, huge_page);
        void* const reserved = map_anonymous(allocation, length + huge_page);
        if (reserved != MAP_FAILED) {
            const auto start = reinterpret_cast<std::uintptr_t>(reserved);
            const std::uintptr_t aligned = round_up(start, huge_page);
            if (aligned != start) {
                static_cast<void>(::munmap(reserved, aligned - start));
            }
            static_cast<void>(
                ::munmap(reinterpret_cast<void*>(aligned + length), start + huge_page - aligned));
            return adopt_mapping(reinterpret_cast<void*>(aligned), length);
        }
        if (errno == ENOMEM) {
            // Perhaps only the room for the alignment was lacking: the size alone, as it falls.
            const std::size_t exact = round_up(size, page);
            void* const mapped = map_anonymous(allocation, exact);
            if (mapped != MAP_FAILED) {
                return adopt_mapping(mapped, exact);
            }
        }
        // Out of memory: the heap, which would map the same memory, cannot do better.
        if (errno == ENOMEM) {
            return std::nullopt;
        }
        // Mappings refused for another reason: the heap still has a chance.
    }

    image.data_ = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (image.data_ == nullptr) {
        return std::nullopt;
    }
    image.size_ = size;
    return image;
}

}  // namespace quor_trivial_test
