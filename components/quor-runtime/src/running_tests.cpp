#include "quor/runtime/running_tests.hpp"

#include <atomic>
#include <optional>
#include <utility>

namespace quor_runtime {

// A place for the name of one running test. Places are made when more tests run at once than
// ever before and are never freed, so that a reader may walk them at any moment. A name is
// written under a sequence number that is odd while it changes: a reader that finds the number
// odd, or changed when it has read the name, knows that it may have read half of one name and
// half of another, and looks again.
struct RunningTestMark::Place {
    std::atomic<bool> taken{true};
    std::atomic<unsigned> sequence{0};
    std::atomic<const char*> data{nullptr};
    std::atomic<std::size_t> size{0};
    Place* next = nullptr;  // set before the place is published, never changed after
};

namespace {

using Place = RunningTestMark::Place;

std::atomic<Place*> places{nullptr};
static_assert(std::atomic<Place*>::is_always_lock_free);
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);

// Only the holder of a place writes its name. Sequentially consistent throughout, so that a
// reader whose two looks at the sequence number agree read the name between two writes.
void write_name(Place& place, std::string_view name) noexcept {
    const unsigned sequence = place.sequence.load(std::memory_order_seq_cst);
    place.sequence.store(sequence + 1, std::memory_order_seq_cst);
    place.data.store(name.data(), std::memory_order_seq_cst);
    place.size.store(name.size(), std::memory_order_seq_cst);
    place.sequence.store(sequence + 2, std::memory_order_seq_cst);
}

// The name in the place, when it holds one and no writer changed it meanwhile.
std::optional<std::string_view> read_name(const Place& place) noexcept {
    const unsigned before = place.sequence.load(std::memory_order_seq_cst);
    if (before % 2 != 0) {
        return std::nullopt;
    }
    const char* const data = place.data.load(std::memory_order_seq_cst);
    const std::size_t size = place.size.load(std::memory_order_seq_cst);
    if (data == nullptr || place.sequence.load(std::memory_order_seq_cst) != before) {
        return std::nullopt;
    }
    return std::string_view(data, size);
}

// A free place, taken; a new one when every place is taken.
Place& take_place() {
    for (Place* place = places.load(std::memory_order_acquire); place != nullptr;
         place = place->next) {
        bool taken = false;
        if (place->taken.compare_exchange_strong(taken, true, std::memory_order_acq_rel)) {
            return *place;
        }
    }
    auto* const made = new Place;
    made->next = places.load(std::memory_order_acquire);
    while (!places.compare_exchange_weak(made->next, made, std::memory_order_acq_rel)) {
    }
    return *made;
}

// How many times a reader looks again at a place that a writer was changing; a writer changes a
// place only when a test starts or ends, so two looks are nearly always enough.
constexpr int read_attempts = 100;

}  // namespace

RunningTestMark::RunningTestMark(std::string_view name) : place_(&take_place()) {
    write_name(*place_, name);
}

RunningTestMark::~RunningTestMark() {
    release();
}

RunningTestMark::RunningTestMark(RunningTestMark&& other) noexcept
    : place_(std::exchange(other.place_, nullptr)) {}

RunningTestMark& RunningTestMark::operator=(RunningTestMark&& other) noexcept {
    if (this != &other) {
        release();
        place_ = std::exchange(other.place_, nullptr);
    }
    return *this;
}

void RunningTestMark::release() noexcept {
    if (place_ != nullptr) {
        write_name(*place_, std::string_view());
        place_->taken.store(false, std::memory_order_release);
        place_ = nullptr;
    }
}

std::size_t running_tests(std::span<std::string_view> names) noexcept {
    std::size_t count = 0;
    for (const Place* place = places.load(std::memory_order_acquire); place != nullptr;
         place = place->next) {
        for (int attempt = 0; attempt < read_attempts; ++attempt) {
            if (const auto name = read_name(*place)) {
                if (count < names.size()) {
                    names[count] = *name;
                }
                ++count;
                break;
            }
            if (place->sequence.load(std::memory_order_seq_cst) % 2 == 0
                && place->data.load(std::memory_order_seq_cst) == nullptr) {
                break;  // a free place
            }
        }
    }
    return count;
}

}  // namespace quor_runtime
