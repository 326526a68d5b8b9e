// The player's real-time path: rendering one block of the carried song (it must take far less
// than the block's 20 ms), and whole runs of the playback loop on the fast device, with and
// without the capture's append.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "audio/output_device.h"
#include "audio/system_event.h"
#include "data/song_image.h"
#include "engine/mixer/block.h"
#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"
#include "player/driver.h"
#include "player/wav_capture.h"

namespace tickplay {
namespace {

Song* loadCarriedSong() {
    static bool built = (buildWaveBank(), true);
    (void)built;
    return loadSong(kSongImage, kSongImageLength, kOutputRate);
}

void BM_RenderCarriedSongBlock(benchmark::State& state) {
    Song* song = loadCarriedSong();
    alignas(16) static uint8_t block[kBlockBytes];
    for (auto _ : state) {
        if (song->songEnded) {
            state.PauseTiming();
            freeSong(song);
            song = loadCarriedSong();
            state.ResumeTiming();
        }
        renderBlock(song, block);
        benchmark::DoNotOptimize(block);
    }
    freeSong(song);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderCarriedSongBlock)->Unit(benchmark::kMicrosecond);

// The whole carried song through the loop, as `TICKPLAY_OUTPUT=fast tickplay [out.wav]` runs it.
void BM_PlaybackLoopFast(benchmark::State& state) {
    bool capturing = state.range(0) != 0;
    std::string dir = "/tmp/tickplay-bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
        state.SkipWithError("no temporary directory");
        return;
    }
    static OutputRing ring;
    audio::SystemEvent event;
    audio::OutputDevice* device = audio::findOutput("fast")->device();
    std::atomic<bool> abortRequested{false};
    int64_t blocks = 0;
    for (auto _ : state) {
        Song* song = loadCarriedSong();
        setUpRing(&ring);
        device->open(audio::PcmFormat{1, 2, 44100, 176400, 4, 16}, &event);
        Capture capture;
        if (capturing) startCapture(&capture, "bench.wav");
        Playback playback = {song, renderBlock, device, &event, capturing ? &capture : nullptr, &abortRequested};
        StopReason reason = runPlayback(playback, &ring);
        reclaimRing(playback, &ring, reason);
        device->close();
        if (capturing) finishCapture(&capture);
        blocks += capturing ? capture.capturedBytes / kBlockBytes : 0;
        freeSong(song);
    }
    unlink("bench.wav");
    if (chdir("/") == 0) rmdir(dir.c_str());
    if (capturing) state.SetItemsProcessed(blocks);
}
BENCHMARK(BM_PlaybackLoopFast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tickplay
