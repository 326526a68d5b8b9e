// Rendering speed on the busy songs: renderTick as a whole and the mixer alone on each mixing
// path this processor runs (and the mixer with peak metering on), the replay alone, and the
// start-up. Blocks per second and the multiple of real time are
// printed as counters; main() in speed_targets.cpp then checks the speed targets.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/busy_song.h"
#include "engine/mixer/block.h"
#include "engine/mixer/mix_path.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/skip.h"
#include "engine/module/song.h"
#include "engine/module/subsong.h"
#include "engine/replay/sequencer.h"
#include "engine/replay/song_end.h"
#include "engine/waves/wave_bank.h"

namespace tickplay::bench {
namespace {

SongPtr loadBusySong(int channels) {
    buildWaveBank();
    const std::vector<uint8_t> image = busyImage(static_cast<uint8_t>(channels));
    return SongPtr(loadSong(image, kOutputRate));
}

void countBlocks(benchmark::State& state) {
    const auto blocks = static_cast<double>(state.iterations());
    state.counters["blocks/s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(blocks / kBlocksPerSecond, benchmark::Counter::kIsRate);
}

// One block of the busy song per iteration: the replay's ticks and the mixing, as the player does.
void BM_RenderTick(benchmark::State& state, const MixPath* path) {
    SongPtr song = loadBusySong(static_cast<int>(state.range(0)));
    if (!song) {
        state.SkipWithError("song rejected");
        return;
    }
    pinMixPath(path);
    uint8_t block[kBlockBytes] = {};
    for (auto _ : state) {
        renderTick(song.get(), block, block + 2, 4);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    pinMixPath(nullptr);
    countBlocks(state);
}

// The replay alone: playTick for one block's ticks, no mixing.
void BM_ReplayOnly(benchmark::State& state) {
    SongPtr song = loadBusySong(static_cast<int>(state.range(0)));
    if (!song) {
        state.SkipWithError("song rejected");
        return;
    }
    for (auto _ : state) {
        for (int t = 0; t < song->speedMultiplier; ++t) playTick(song.get());
        benchmark::ClobberMemory();
    }
    countBlocks(state);
}
BENCHMARK(BM_ReplayOnly)->Arg(4)->Arg(8)->Arg(16);

// Skipping: one block per iteration advanced without mixing (skipBlocks), the step behind
// seeking and every song length.
void BM_SkipBlock(benchmark::State& state) {
    SongPtr song = loadBusySong(static_cast<int>(state.range(0)));
    if (!song) {
        state.SkipWithError("song rejected");
        return;
    }
    for (auto _ : state) {
        skipBlocks(song.get(), 1);
        benchmark::ClobberMemory();
    }
    countBlocks(state);
}
BENCHMARK(BM_SkipBlock)->Arg(4)->Arg(8)->Arg(16);

// The counting pass: the busy song (about a minute) from its start to its end, skipped, as every
// length is counted. Blocks per second over the whole pass.
void BM_CountLength(benchmark::State& state) {
    SongPtr song = loadBusySong(static_cast<int>(state.range(0)));
    if (!song) {
        state.SkipWithError("song rejected");
        return;
    }
    uint64_t blocks = 0;
    for (auto _ : state) {
        startSubsong(song.get(), 0);
        SongEndCount ends(1, 1);
        blocks += skipToEnd(song.get(), &ends, UINT64_MAX, nullptr);
    }
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(blocks) / kBlocksPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountLength)->Arg(16)->Unit(benchmark::kMillisecond);

// The mixer alone: one block's 882 frames of the channels as a few seconds into the song left them.
void BM_MixOnly(benchmark::State& state, const MixPath* path, bool metered) {
    SongPtr song = loadBusySong(static_cast<int>(state.range(0)));
    if (!song) {
        state.SkipWithError("song rejected");
        return;
    }
    uint8_t block[kBlockBytes] = {};
    for (int b = 0; b < 200; ++b) renderBlock(song.get(), block);
    setPeakMetering(song.get(), metered);
    pinMixPath(path);
    for (auto _ : state) {
        mixSamples(song.get(), kFramesPerBlock, block, block + 2, 4);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    pinMixPath(nullptr);
    countBlocks(state);
}

// BM_RenderTick/PATH, BM_MixOnly/PATH and BM_MixMetered/PATH for every path the processor runs.
const bool kPathBenchmarksRegistered = [] {
    for (const MixPath* path : mixPaths()) {
        if (!path->supported()) continue;
        const std::string name = path->name;
        benchmark::RegisterBenchmark(("BM_RenderTick/" + name).c_str(), BM_RenderTick, path)->Arg(4)->Arg(8)->Arg(16);
        benchmark::RegisterBenchmark(("BM_MixOnly/" + name).c_str(), BM_MixOnly, path, false)->Arg(4)->Arg(8)->Arg(16);
        benchmark::RegisterBenchmark(("BM_MixMetered/" + name).c_str(), BM_MixOnly, path, true)->Arg(16);
    }
    return true;
}();

// Start-up: the wave bank and the loading of the 16-channel busy song.
void BM_Startup(benchmark::State& state) {
    const std::vector<uint8_t> image = busyImage(16);
    for (auto _ : state) {
        buildWaveBank();
        Song* song = loadSong(image, kOutputRate);
        benchmark::DoNotOptimize(song);
        freeSong(song);
    }
}
BENCHMARK(BM_Startup)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tickplay::bench
