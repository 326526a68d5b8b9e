// The loop refill: refreshChannelAudio filling a channel's 640-sample loop from a cycle of each
// wave length (the replay does this on every tick for every channel with a wave), beside the
// plain copy of the cycle once per place it goes, which the refill replaced. speed_targets.cpp
// reports both again, with the long 16-channel song with the shortest waves, where the refill
// weighs most.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/module/channel.h"
#include "engine/replay/audio_refresh.h"

namespace tickplay::bench {
namespace {

constexpr double kOutputRateHz = 44100.0;

// A sawtooth channel of wave length `code` that refills its loop on every refresh.
std::unique_ptr<Channel> refillingChannel(uint16_t code, const int8_t* cycle) {
    auto ch = std::make_unique<Channel>();
    ch->phaseStep = 1;
    ch->mixSource = ch->waveBuffer;
    ch->waveform = 1;
    ch->waveLengthCode = code;
    ch->waveDirty = 1;
    ch->waveSourcePtr = cycle;
    return ch;
}

// One refresh of a channel whose only work is the loop refill.
void BM_Refill(benchmark::State& state) {
    const auto code = static_cast<uint16_t>(state.range(0));
    std::vector<int8_t> cycle(static_cast<size_t>(waveLength(kLongestWaveCode)));
    for (size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<int8_t>(i * 37);
    auto ch = refillingChannel(code, cycle.data());
    for (auto _ : state) {
        refreshChannelAudio(ch.get(), kOutputRateHz);
        benchmark::DoNotOptimize(ch->waveBuffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Refill)->DenseRange(0, kLongestWaveCode);

// The copy the refill replaced, for comparison in the same run: the cycle copied once per place,
// each copy cut at the loop's end, out of line as it was.
[[gnu::noinline]] void copyCyclePerPlace(int8_t (&loop)[kLoopSamples], const int8_t* cycle, uint16_t code) {
    const int32_t length = int32_t{waveLength(code)};
    for (int32_t at = 0; at < kLoopSamples; at += length) {
        const auto n = static_cast<size_t>(std::min(length, kLoopSamples - at));
        std::memcpy(loop + at, cycle, n);
    }
}

void BM_RefillPerCycle(benchmark::State& state) {
    const auto code = static_cast<uint16_t>(state.range(0));
    std::vector<int8_t> cycle(static_cast<size_t>(waveLength(kLongestWaveCode)));
    for (size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<int8_t>(i * 37);
    auto ch = refillingChannel(code, cycle.data());
    for (auto _ : state) {
        copyCyclePerPlace(ch->waveBuffer, cycle.data(), code);
        benchmark::DoNotOptimize(ch->waveBuffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RefillPerCycle)->DenseRange(0, kLongestWaveCode);

}  // namespace
}  // namespace tickplay::bench
