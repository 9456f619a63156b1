// packed_binding against a hand-written loop that allocates a zeroed buffer of the same size and
// stores the same 16-bit values little-endian, over a 64 MiB image made of one slice and made of
// 65,536 slices of 1 KiB. After the run, prints the ratio hand-loop time / packed_binding time
// for each image (1.0: no overhead; higher: packed_binding is faster). The ratio uses CPU time,
// which other work on a shared machine disturbs less than wall-clock time. zeroed_image_only
// shows how much of either time the zero-filled allocation alone takes.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "quor-package/src/lib/binding.hpp"
#include "quor-runtime/src/error.hpp"
#include "quor-tests/src/main/packed_binding.hpp"
#include "ratio_reporter.hpp"

namespace {

using quor_package::Binding;
using quor_package::RegionSlice;

constexpr std::uint64_t image_bytes = std::uint64_t{64} << 20;

// Slices back to back from offset 0, on tiles in reverse order.
Binding binding_of_slices(std::uint64_t slice_bytes) {
    Binding binding{.name = "bench", .dtype = "f16", .shape = {}, .slices = {}};
    const std::uint64_t count = image_bytes / slice_bytes;
    for (std::uint64_t logical = 0; logical < count; ++logical) {
        binding.slices.push_back(RegionSlice{.tile = static_cast<std::uint32_t>(count - 1 - logical),
                                             .tile_address = 0,
                                             .file_offset = logical * slice_bytes,
                                             .size = slice_bytes});
    }
    return binding;
}

std::uint16_t element_value(std::uint16_t logical_tile, std::uint32_t linear) {
    return static_cast<std::uint16_t>(logical_tile * 31u + linear);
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image_bytes));
}

void hand_loop_image(benchmark::State& state, const Binding& binding) {
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes(image_bytes);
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image_bytes));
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

// The ratio of each image's two CPU times: the mean over repetitions when those are reported,
// else the mean of the reported runs.
void print_ratios(const quor_bench::RunTimes& times, std::ostream& out) {
    for (const char* image : {"one_slice", "kib_slices"}) {
        const auto packed =
            times.mean(fmt::format("packed_binding_image/{}", image), quor_bench::Clock::Cpu);
        const auto hand =
            times.mean(fmt::format("hand_loop_image/{}", image), quor_bench::Clock::Cpu);
        if (packed && hand) {
            out << fmt::format("hand loop / packed_binding, {}: {:.3f}\n", image, *hand / *packed);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Binding one_slice = binding_of_slices(image_bytes);
    const Binding kib_slices = binding_of_slices(1024);
    for (const auto& [image, binding] :
         {std::pair{"one_slice", &one_slice}, std::pair{"kib_slices", &kib_slices}}) {
        benchmark::RegisterBenchmark(fmt::format("hand_loop_image/{}", image).c_str(),
                                     [binding](benchmark::State& state) {
                                         hand_loop_image(state, *binding);
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(fmt::format("packed_binding_image/{}", image).c_str(),
                                     [binding](benchmark::State& state) {
                                         packed_binding_image(state, *binding);
                                     })
            ->Unit(benchmark::kMillisecond);
    }

    benchmark::RegisterBenchmark("zeroed_image_only", zeroed_image_only)
        ->Unit(benchmark::kMillisecond);

    quor_bench::RatioReporter reporter(print_ratios, quor_bench::RatioReporter::OO_None);
    return quor_bench::run_benchmarks(argc, argv, reporter);
}
