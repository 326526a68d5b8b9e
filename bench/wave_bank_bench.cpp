// Start-up cost of the wave bank: the whole build, and the seed rule that the constant seed
// table spares start-up.

#include <benchmark/benchmark.h>

#include "engine/waves/wave_bank.h"
#include "engine/waves/wave_filter.h"

namespace {

void BM_BuildWaveBank(benchmark::State& state) {
    for (auto _ : state) {
        tickplay::buildWaveBank();
        benchmark::DoNotOptimize(tickplay::waveBank.blocks[0][0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildWaveBank)->Unit(benchmark::kMillisecond);

void BM_ComputeFilterSeeds(benchmark::State& state) {
    tickplay::buildWaveBank();
    static tickplay::FilterSeedTable seeds;
    for (auto _ : state) {
        tickplay::computeFilterSeeds(tickplay::waveBank.blocks[tickplay::kUnfilteredBlock], &seeds);
        benchmark::DoNotOptimize(seeds.band[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComputeFilterSeeds)->Unit(benchmark::kMillisecond);

}  // namespace
