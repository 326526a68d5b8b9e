// The loop refill: refreshChannelAudio filling a channel's 640-sample loop from a cycle of each
// wave length (the replay does this on every tick for every channel with a wave), beside the
// plain copy of the cycle once per place it goes, which the refill replaced; and the long
// 16-channel song with the shortest waves, rendered whole on each mixing path, where the
// refill weighs most.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/busy_song.h"
#include "mixer/block.h"
#include "mixer/mix_path.h"
#include "module/channel.h"
#include "module/song.h"
#include "replay/audio_refresh.h"
#include "waves/wave_bank.h"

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

// The copy the refill replaced, for comparison in the same run: the cycle copied once per place.
void BM_RefillPerCycle(benchmark::State& state) {
    const auto code = static_cast<uint16_t>(state.range(0));
    std::vector<int8_t> cycle(static_cast<size_t>(waveLength(kLongestWaveCode)));
    for (size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<int8_t>(i * 37);
    auto ch = refillingChannel(code, cycle.data());
    const auto length = static_cast<size_t>(waveLength(code));
    const int8_t* source = cycle.data();
    benchmark::DoNotOptimize(source);
    for (auto _ : state) {
        for (size_t at = 0; at < static_cast<size_t>(kLoopSamples); at += length) {
            std::memcpy(ch->waveBuffer + at, source, length);
        }
        benchmark::DoNotOptimize(ch->waveBuffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RefillPerCycle)->DenseRange(0, kLongestWaveCode);

// The whole long song with short waves, once per iteration, on one mixing path.
void BM_LongShortWaveSong(benchmark::State& state, const MixPath* path) {
    buildWaveBank();
    const std::vector<uint8_t> image = longShortWaveImage();
    pinMixPath(path);
    uint8_t block[kBlockBytes] = {};
    double blocks = 0;
    for (auto _ : state) {
        SongPtr song(loadSong(image, kOutputRate));
        if (!song) {
            state.SkipWithError("song rejected");
            break;
        }
        while (song->songEnded == 0) {
            renderBlock(song.get(), block);
            blocks += 1;
        }
        benchmark::DoNotOptimize(block);
    }
    pinMixPath(nullptr);
    state.counters["x_realtime"] = benchmark::Counter(blocks / kBlocksPerSecond, benchmark::Counter::kIsRate);
}

const bool kLongSongBenchmarksRegistered = [] {
    for (const MixPath* path : mixPaths()) {
        if (!path->supported()) continue;
        benchmark::RegisterBenchmark(("BM_LongShortWaveSong/" + std::string(path->name)).c_str(), BM_LongShortWaveSong,
                                     path)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace tickplay::bench
