// amp_matrix_coordinates for each role with F16 over a 64 x 128 operand, next to the closed-form
// computation of the same coordinates written inline for that one role and precision. Each
// iteration resolves every position of the operand once. After the run, prints for each role the
// CPU time per call of both, and the ratio amp_matrix_coordinates / closed form (1.0: no
// overhead; higher: amp_matrix_coordinates is slower).

#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "quor/codegen/storage/amp_coordinates.hpp"
#include "quor/runtime/debug.hpp"
#include "ratio_reporter.hpp"

namespace {

using quor_codegen::mid::AmpOrder;
using quor_codegen::mid::Precision;
using quor_codegen::storage::Coordinates;

// Both dimensions are multiples of 16, so the operand divides into whole panels and blocks and the
// closed forms need no case for a partial one.
constexpr std::uint32_t operand_rows = 64;
constexpr std::uint32_t operand_columns = 128;
constexpr std::uint32_t positions = operand_rows * operand_columns;

// The agreement check and the printed ratios walk this list, while `main` registers the roles one
// by one. A role registered there but absent here would be timed without being checked or printed.
constexpr std::array<AmpOrder, 5> roles = {AmpOrder::Left, AmpOrder::TransposedLeft,
                                           AmpOrder::TransposedRight, AmpOrder::Output,
                                           AmpOrder::TransposedOutput};

// The F16 layouts written out directly: no checks, no dispatch, micro dimension 16.
Coordinates closed_form_f16(AmpOrder role, std::uint32_t rows, std::uint32_t columns,
                            std::uint32_t linear) {
    switch (role) {
        case AmpOrder::Left: {
            // A panel is 16 columns wide and runs down all the rows, row by row. With 64 rows it
            // holds 1024 elements, so position 1042 is offset 18 of panel 1: row 1, column 16 + 2
            // = 18.
            const std::uint32_t panel_elements = rows * 16;
            const std::uint32_t offset = linear % panel_elements;
            return {offset / 16, linear / panel_elements * 16 + offset % 16};
        }
        case AmpOrder::TransposedLeft: {
            // As for `Left` with rows and columns swapped: with 128 columns a panel holds 2048
            // elements, and position 2066 gives row 18, column 1.
            const std::uint32_t panel_elements = columns * 16;
            const std::uint32_t offset = linear % panel_elements;
            return {linear / panel_elements * 16 + offset % 16, offset / 16};
        }
        case AmpOrder::TransposedRight: {
            const std::uint32_t block = linear / 256;
            const std::uint32_t offset = linear % 256;
            // Blocks of 16 x 16 advance along the columns first, 8 of them for 128 columns.
            // Position 2600 is offset 40 of block 10: row 16 + 2 = 18, column 32 + 8 = 40. Fewer
            // than 16 columns would make this divisor zero.
            const std::uint32_t blocks_down = columns / 16;
            return {block / blocks_down * 16 + offset / 16, block % blocks_down * 16 + offset % 16};
        }
        case AmpOrder::Output: {
            const std::uint32_t panel_elements = rows * 16;
            const std::uint32_t offset = linear % panel_elements;
            // The 16 columns of a panel row are stored as pairs, alternating between the lower and
            // the upper eight: 0 1 8 9 2 3 10 11 and so on. Position 3 is the second element of
            // pair 1, which maps to pair 4, hence column 9.
            const std::uint32_t pair = offset % 16 / 2;
            return {offset / 16,
                    linear / panel_elements * 16 + (pair % 2 * 4 + pair / 2) * 2 + offset % 2};
        }
        case AmpOrder::TransposedOutput: {
            const std::uint32_t panel_elements = columns * 16;
            const std::uint32_t offset = linear % panel_elements;
            // The same pair order, applied to rows: position 2067 is offset 19 of panel 1, pair 1,
            // so row 16 + 9 = 25, column 1.
            const std::uint32_t pair = offset % 16 / 2;
            return {linear / panel_elements * 16 + (pair % 2 * 4 + pair / 2) * 2 + offset % 2,
                    offset / 16};
        }
    }
    return {};
}

void library_sweep(benchmark::State& state, AmpOrder role) {
    std::uint32_t rows = operand_rows;
    std::uint32_t columns = operand_columns;
    // The shape is opaque to the optimiser, as it would be for a caller.
    benchmark::DoNotOptimize(rows);
    benchmark::DoNotOptimize(columns);
    for (auto _ : state) {
        for (std::uint32_t linear = 0; linear < positions; ++linear) {
            auto coordinates = quor_codegen::storage::amp_matrix_coordinates(role, Precision::F16{},
                                                                             rows, columns, linear);
            // Each result is kept alive; otherwise the compiler could drop the work being timed.
            benchmark::DoNotOptimize(coordinates);
        }
    }
    state.SetItemsProcessed(state.iterations() * positions);
}

// The role is a template argument, so the compiler can settle the switch in `closed_form_f16`
// before the loop runs.
template <AmpOrder role>
void closed_form_sweep(benchmark::State& state) {
    std::uint32_t rows = operand_rows;
    std::uint32_t columns = operand_columns;
    // Hidden here as in `library_sweep`, or the divisions by panel size could fold to constants on
    // this side alone.
    benchmark::DoNotOptimize(rows);
    benchmark::DoNotOptimize(columns);
    for (auto _ : state) {
        for (std::uint32_t linear = 0; linear < positions; ++linear) {
            Coordinates coordinates = closed_form_f16(role, rows, columns, linear);
            benchmark::DoNotOptimize(coordinates);
        }
    }
    state.SetItemsProcessed(state.iterations() * positions);
}

// The reference must compute the same coordinates, or the comparison means nothing.
bool closed_forms_agree() {
    for (const AmpOrder role : roles) {
        for (std::uint32_t linear = 0; linear < positions; ++linear) {
            const auto expected = quor_codegen::storage::amp_matrix_coordinates(
                role, Precision::F16{}, operand_rows, operand_columns, linear);
            // An empty result counts as a disagreement, and testing it first keeps the dereference
            // valid.
            if (!expected
                || *expected != closed_form_f16(role, operand_rows, operand_columns, linear)) {
                fmt::print(stderr, "closed form of {} differs at position {}\n",
                           quor_runtime::debug_string(role), linear);
                return false;
            }
        }
    }
    return true;
}

// `print_ratios` finds the timings by this string, so registration and lookup must both build it
// here.
std::string library_name(AmpOrder role) {
    return "amp_matrix_coordinates/" + quor_runtime::debug_string(role);
}

std::string closed_form_name(AmpOrder role) {
    return "closed_form/" + quor_runtime::debug_string(role);
}

// For each role, ns per call of both and the ratio of their mean CPU times.
void print_ratios(const quor_bench::RunTimes& times, std::ostream& out) {
    for (const AmpOrder role : roles) {
        const auto library = times.mean(library_name(role), quor_bench::Clock::Cpu);
        const auto closed_form = times.mean(closed_form_name(role), quor_bench::Clock::Cpu);
        // A role lacking either time is skipped, since it has no ratio.
        if (library && closed_form) {
            // An iteration covers 8192 positions, so a mean of 16.384 us prints as 2.00 ns/call.
            // The ratio needs no such division because both sweeps cover the same positions.
            out << fmt::format(
                "{:<17} amp_matrix_coordinates {:.2f} ns/call, closed form {:.2f} ns/call, "
                "ratio {:.2f}\n",
                quor_runtime::debug_string(role), *library * 1e9 / positions,
                *closed_form * 1e9 / positions, *library / *closed_form);
        }
    }
}

template <AmpOrder role>
void register_role() {
    benchmark::RegisterBenchmark(closed_form_name(role).c_str(), &closed_form_sweep<role>)
        ->Unit(benchmark::kMicrosecond);
    // The lambda supplies the role that a benchmark function's signature has no room for; as a
    // template argument it needs no capture.
    benchmark::RegisterBenchmark(library_name(role).c_str(), [](benchmark::State& state) {
        library_sweep(state, role);
    })->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before anything is registered, so a mismatch ends the program with status 1 and no
    // timings.
    if (!closed_forms_agree()) {
        return 1;
    }
    register_role<AmpOrder::Left>();
    register_role<AmpOrder::TransposedLeft>();
    register_role<AmpOrder::TransposedRight>();
    register_role<AmpOrder::Output>();
    register_role<AmpOrder::TransposedOutput>();

    quor_bench::RatioReporter reporter(print_ratios, quor_bench::RatioReporter::OO_None);
    return quor_bench::run_benchmarks(argc, argv, reporter);
}
