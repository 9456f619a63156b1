// packed_binding against a hand-written loop that allocates a zeroed std::vector of the same size
// and stores the same 16-bit values little-endian, over a 64 MiB image made of one slice, a 64 MiB
// image made of 65,536 slices of 1 KiB, and a 16 MiB image of one slice (under the size from which
// images are mapped on huge pages). After the run, prints the ratio hand-loop time /
// packed_binding time for each image (1.0: no overhead; higher: packed_binding is faster). The
// ratio uses CPU time, which other work on a shared machine disturbs less than wall-clock time.
// zeroed_image_only shows how much of either time the zero-filled allocation alone takes, and
// zeroed_fill compares, around the mapping threshold, filling a zeroed image taken from the heap
// with filling one mapped on huge pages.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "quor/package/binding.hpp"
#include "quor/runtime/error.hpp"
#include "quor/tests/main/byte_image.hpp"
#include "quor/tests/main/packed_binding.hpp"
#include "ratio_reporter.hpp"

namespace {

using quor_package::Binding;
using quor_package::RegionSlice;

using quor_trivial_test::ByteImage;

constexpr std::uint64_t image_bytes = std::uint64_t{64} << 20;
constexpr std::uint64_t small_image_bytes = std::uint64_t{16} << 20;
static_assert(small_image_bytes < ByteImage::default_mapping_threshold);

// Slices back to back from offset 0, on tiles in reverse order.
Binding binding_of_slices(std::uint64_t total_bytes, std::uint64_t slice_bytes) {
    Binding binding{.name = "bench", .dtype = "f16", .shape = {}, .slices = {}};
    const std::uint64_t count = total_bytes / slice_bytes;
    for (std::uint64_t logical = 0; logical < count; ++logical) {
        binding.slices.push_back(
            RegionSlice{.tile = static_cast<std::uint32_t>(count - 1 - logical),
                        .tile_address = 0,
                        .file_offset = logical * slice_bytes,
                        .size = slice_bytes});
    }
    return binding;
}

std::uint16_t element_value(std::uint16_t logical_tile, std::uint32_t linear) {
    return static_cast<std::uint16_t>(logical_tile * 31u + linear);
}

std::uint64_t image_size(const Binding& binding) {
    return binding.slices.back().file_offset + binding.slices.back().size;
}

void packed_binding_image(benchmark::State& state, const Binding& binding) {
    for (auto _ : state) {
        auto image = quor_trivial_test::packed_binding(
            binding,
            [](std::uint16_t logical_tile, std::uint32_t linear,
               std::uint32_t) -> quor_runtime::Result<std::uint16_t> {
                return element_value(logical_tile, linear);
            });
        if (!image) {
            state.SkipWithError(image.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(image->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image_size(binding)));
}

void hand_loop_image(benchmark::State& state, const Binding& binding) {
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes(image_size(binding));
        for (std::size_t position = 0; position < binding.slices.size(); ++position) {
            const RegionSlice& slice = binding.slices[position];
            const auto logical_tile = static_cast<std::uint16_t>(position);
            const auto elements = static_cast<std::uint32_t>(slice.size / 2);
            for (std::uint32_t linear = 0; linear < elements; ++linear) {
                const std::uint16_t bits = element_value(logical_tile, linear);
                bytes[slice.file_offset + 2 * linear] = static_cast<std::uint8_t>(bits & 0xFFu);
                bytes[slice.file_offset + 2 * linear + 1] = static_cast<std::uint8_t>(bits >> 8);
            }
        }
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image_size(binding)));
}

// The floor both of the above stand on: allocating the zeroed image alone.
void zeroed_image_only(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes(image_bytes);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image_bytes));
}

// A zeroed image of `state.range(0)` KiB, from the heap or mapped, every byte then written once.
void zeroed_fill(benchmark::State& state, ByteImage::Backing backing) {
    const auto size = static_cast<std::size_t>(state.range(0)) << 10;
    const ByteImage::Allocation allocation{
        .mapping_threshold = backing == ByteImage::Backing::Heap
                                 ? std::numeric_limits<std::size_t>::max()
                                 : std::size_t{0},
        .map = nullptr};
    for (auto _ : state) {
        auto image = ByteImage::zeroed(size, allocation);
        if (!image) {
            state.SkipWithError("out of memory");
            return;
        }
        std::ranges::fill(*image, std::uint8_t{1});
        benchmark::DoNotOptimize(image->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

constexpr std::int64_t zeroed_fill_kib[] = {1024, 2048, 4096, 8192, 16384, 32768, 65536};

// The ratio of each image's two CPU times: the mean over repetitions when those are reported,
// else the mean of the reported runs.
void print_ratios(const quor_bench::RunTimes& times, std::ostream& out) {
    for (const char* image : {"one_slice", "kib_slices", "under_threshold_one_slice"}) {
        const auto packed =
            times.mean(fmt::format("packed_binding_image/{}", image), quor_bench::Clock::Cpu);
        const auto hand =
            times.mean(fmt::format("hand_loop_image/{}", image), quor_bench::Clock::Cpu);
        if (packed && hand) {
            out << fmt::format("hand loop / packed_binding, {}: {:.3f}\n", image, *hand / *packed);
        }
    }
    for (const std::int64_t kib : zeroed_fill_kib) {
        const auto heap =
            times.mean(fmt::format("zeroed_fill/heap/{}", kib), quor_bench::Clock::Cpu);
        const auto mapping =
            times.mean(fmt::format("zeroed_fill/mapping/{}", kib), quor_bench::Clock::Cpu);
        if (heap && mapping) {
            out << fmt::format("zeroed fill heap / mapping, {} KiB: {:.3f}\n", kib,
                               *heap / *mapping);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Binding one_slice = binding_of_slices(image_bytes, image_bytes);
    const Binding kib_slices = binding_of_slices(image_bytes, 1024);
    const Binding under_threshold_one_slice =
        binding_of_slices(small_image_bytes, small_image_bytes);
    for (const auto& [image, binding] :
         {std::pair{"one_slice", &one_slice}, std::pair{"kib_slices", &kib_slices},
          std::pair{"under_threshold_one_slice", &under_threshold_one_slice}}) {
        benchmark::RegisterBenchmark(
            fmt::format("hand_loop_image/{}", image).c_str(),
            [binding](benchmark::State& state) { hand_loop_image(state, *binding); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            fmt::format("packed_binding_image/{}", image).c_str(),
            [binding](benchmark::State& state) { packed_binding_image(state, *binding); })
            ->Unit(benchmark::kMillisecond);
    }

    benchmark::RegisterBenchmark("zeroed_image_only", zeroed_image_only)
        ->Unit(benchmark::kMillisecond);

    for (const auto& [name, backing] :
         {std::pair{"zeroed_fill/heap", ByteImage::Backing::Heap},
          std::pair{"zeroed_fill/mapping", ByteImage::Backing::Mapping}}) {
        auto* const bench = benchmark::RegisterBenchmark(
            name, [backing](benchmark::State& state) { zeroed_fill(state, backing); });
        bench->Unit(benchmark::kMicrosecond);
        for (const std::int64_t kib : zeroed_fill_kib) {
            bench->Arg(kib);
        }
    }

    quor_bench::RatioReporter reporter(print_ratios, quor_bench::RatioReporter::OO_None);
    return quor_bench::run_benchmarks(argc, argv, reporter);
}
