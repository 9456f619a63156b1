// Property tests whose faults hide behind values that drawn cases almost never take, a 32-bit
// magic value and a four-byte tag, and that fuzzing finds; a crash and a hang behind values of
// their own; and a property that holds. Built twice: as an ordinary program, and as one built
// for fuzzing (with clang++ and quor::harness_fuzz).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "quor/harness/property.hpp"
#include "quor/runtime/assert.hpp"

namespace quor_harness_fuzz {
namespace {

namespace gen = quor_harness::gen;

// The head of a packed file: its magic value, a version and the length of what follows.
struct Header {
    std::uint32_t magic;
    std::uint16_t version;
    std::uint16_t length;
};

std::string debug_rendering(const Header& header) {
    return fmt::format("Header{{magic: {:#010x}, version: {}, length: {}}}", header.magic,
                       header.version, header.length);
}

constexpr std::uint32_t packed_magic = 0x5eed1e55;
constexpr std::uint16_t trailer_size = 16;

// Where the payload of a packed file starts, as an offset into what follows the header: the
// files of this packer end with a trailer, which a file too short to hold one underflows.
std::uint32_t payload_offset(const Header& header) {
    if (header.magic == packed_magic) {
        return static_cast<std::uint16_t>(header.length - trailer_size);
    }
    return 0;
}

// A record of a binding description: a tag and a count of the items it describes.
struct Record {
    std::string tag;
    std::uint16_t count;
};

std::string debug_rendering(const Record& record) {
    return fmt::format("Record{{tag: \"{}\", count: {}}}", record.tag, record.count);
}

// A record's count as the packer writes it: a tile record's in one byte, where two are needed.
std::uint16_t packed_count(const Record& record) {
    if (record.tag == "QTIL") {
        return static_cast<std::uint8_t>(record.count);
    }
    return record.count;
}

}  // namespace

namespace fuzzing {

const auto headers = gen::construct<Header>(
    gen::integers<std::uint32_t>(), gen::integers<std::uint16_t>(), gen::integers<std::uint16_t>());

QUOR_PROPERTY(payload_starts_within_the_file, headers)(Header header) {
    QUOR_ASSERT(payload_offset(header) <= header.length);
    return {};
}

const auto records =
    gen::construct<Record>(gen::containers<std::string>(gen::integers<char>(' ', '~'), 0, 8),
                           gen::integers<std::uint16_t>());

QUOR_PROPERTY(records_keep_their_count, records)(Record record) {
    QUOR_ASSERT_EQ(packed_count(record), record.count);
    return {};
}

const auto small_vectors = gen::vectors(gen::integers(-100, 100), 0, 16);

QUOR_PROPERTY(reversing_twice_restores, small_vectors)(std::vector<int> values) {
    std::vector<int> twice(values.rbegin(), values.rend());
    std::ranges::reverse(twice);
    QUOR_ASSERT_EQ(twice, values);
    return {};
}

constexpr std::uint16_t crash_kind = 0xc0de;

const auto kinds = gen::integers<std::uint16_t>();

QUOR_PROPERTY(crashes_on_one_kind, kinds)(std::uint16_t kind) {
    if (kind == crash_kind) {
        __builtin_trap();
    }
    return {};
}

constexpr quor_harness::PropertyOptions one_second_cases{.case_time_limit =
                                                             std::chrono::seconds(1)};
constexpr std::uint16_t hang_kind = 0x0ba5;

QUOR_PROPERTY_WITH(hangs_on_one_kind, one_second_cases, kinds)(std::uint16_t kind) {
    while (kind == hang_kind) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

}  // namespace fuzzing
}  // namespace quor_harness_fuzz
