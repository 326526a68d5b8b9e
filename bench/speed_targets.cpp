// The benchmark program's main: runs the Google Benchmark cases, then measures the speed
// targets in the same run and prints them beside their yardsticks:
//   - the whole render of the busy 4-, 8- and 16-channel songs on each mixing path against the
//     bare mixing kernel mixkernel.c with as many channels, built with -O3 for the x86-64
//     baseline (mixkernel-baseline) and for this processor (mixkernel, -march=native): the plain
//     path at least 1.1 x the baseline kernel, SSE2 at least 1.6 x it, AVX2 at least 1.5 x the
//     native kernel, AVX-512 at least 1.2 x the AVX2 path on the 16-channel song; NEON for
//     information, with its ratio to the plain path;
//   - each vector path mixing the kernel's own channels against the bare kernel of its own
//     method (mixkernel-avx2 avx2, mixkernel-avx512 avx512: the same lane groups, without the
//     engine around them): AVX2 and AVX-512 at least 0.95 x theirs;
//   - the loop refill of each wave length against the plain copy of the cycle once per place;
//   - the long 16-channel song with the shortest waves on each path, over the native kernel's
//     speed in the same run; on AVX2 at least 1.6 x that ratio as it was before the loop refill
//     copied in blocks (recorded on the processor named there);
//   - start-up (buildWaveBank + loadSong) under 5 ms, tickplay-render under 8 MiB of peak memory;
//   - time in the song, on the busy 16-channel song and the fastest path: counting its length
//     (by skipping, as tickplay_length does) at least 5 x faster than rendering it to its end; a
//     tickplay_seek to 10 minutes at least 5 x faster than rendering 10 minutes; a default
//     `tickplay-render MODULE OUT.wav` (which counts by skipping, then renders) at least 1.6 x
//     faster than before, when it rendered twice: that is its output pass (the same command
//     with --blocks N) plus the old measuring pass (renderBlock to the end), timed here;
//   - then the collection mode's targets (collection_targets.cpp).
// Every speed is the best of kTimingRuns runs, the paths and kernels alternated so that a change
// in the machine's load falls on all alike. A missed target is printed as MISSED; the program
// still exits 0 (a benchmark is no test). make bench then times the Node renderer (web/bench.mjs).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/busy_song.h"
#include "bench/collection_targets.h"
#include "cli/mix_setting.h"
#include "engine/mixer/block.h"
#include "engine/mixer/mix_path.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/skip.h"
#include "engine/module/channel.h"
#include "engine/module/song.h"
#include "engine/replay/audio_refresh.h"
#include "engine/replay/song_end.h"
#include "engine/waves/wave_bank.h"
#include "tickplay/tickplay.h"

namespace tickplay::bench {
namespace {

constexpr double kAudioSeconds = 60;  // audio rendered per timing run
constexpr int kTimingRuns = 15;       // best of: short runs, many, so that the best ones catch the quiet moments
constexpr double kStartupTargetMs = 5;
constexpr double kMemoryTargetMiB = 8;

// The long song with short waves on the AVX2 path before the loop refill copied in blocks (one
// memcpy per cycle), over the native kernel's 16 channels in the same run (the kernel does not
// change, so the ratio is the engine's alone): this report built on the engine of d6b8003, pinned
// to one core, the largest of three runs, on the processor the README's figures come from (AMD
// EPYC, family 26, with AVX-512). Elsewhere the comparison says little.
constexpr double kLongSongAvx2BeforeOverKernel = 1.55;
constexpr double kLongSongTarget = 1.6;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

std::string targetText(double value, double target) {
    char text[64];
    std::snprintf(text, sizeof text, "%s (>= %.2gx)", verdict(value >= target), target);
    return text;
}

// Multiple of real time of rendering kAudioSeconds of the busy song from its start.
double renderSpeed(const std::vector<uint8_t>& image) {
    Song* song = loadSong(image, kOutputRate);
    if (song == nullptr) return 0;
    const auto blocks = static_cast<int>(kAudioSeconds * kBlocksPerSecond);
    uint8_t block[kBlockBytes];
    const auto start = Clock::now();
    for (int b = 0; b < blocks; ++b) renderBlock(song, block);
    const double seconds = secondsSince(start);
    benchmark::DoNotOptimize(block);
    freeSong(song);
    return kAudioSeconds / seconds;
}

// Multiple of real time of rendering a whole song, up to the block in which it ends.
double wholeSongSpeed(const std::vector<uint8_t>& image) {
    Song* song = loadSong(image, kOutputRate);
    if (song == nullptr) return 0;
    uint8_t block[kBlockBytes];
    double blocks = 0;
    const auto start = Clock::now();
    while (song->songEnded == 0) {
        renderBlock(song, block);
        blocks += 1;
    }
    const double seconds = secondsSince(start);
    benchmark::DoNotOptimize(block);
    freeSong(song);
    return blocks / kBlocksPerSecond / seconds;
}

// A kernel's own figure: it prints "... = NNNx real time ...". 0 if it cannot run.
double kernelSpeed(const char* program, int channels, const char* method) {
    const std::string command = std::string(program) + " " + std::to_string(channels) + " " +
                                std::to_string(static_cast<int>(kAudioSeconds)) + " " + method + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    const char* equals = got ? std::strstr(line, "= ") : nullptr;
    return equals != nullptr ? std::atof(equals + 2) : 0;
}

// The mixer alone on the kernel's own channels (mixkernel.c): the same loops, steps, volumes,
// gains and master gain, no ring modulation, kAudioSeconds in blocks of 882 frames.
double kernelChannelsSpeed(int channels) {
    static int8_t loops[kMaxChannels][kLoopSamples];
    auto song = std::make_unique<Song>();
    song->channelCount = static_cast<uint16_t>(channels);
    song->mixGain = 176;
    song->outputRate = kOutputRate;
    song->speedMultiplier = 1;
    for (int c = 0; c < kMaxChannels; ++c) {
        for (int i = 0; i < kLoopSamples; ++i) loops[c][i] = static_cast<int8_t>((i * 37 + c * 11) & 0xFF);
        Channel& ch = song->channels[c];
        ch.mixSource = loops[c];
        ch.phase = 0;
        ch.phaseStep = 1539u + 2900u * static_cast<uint32_t>(c);
        ch.mixVolume = 64;
        ch.gainLeft = 180;
        ch.gainRight = 180;
    }
    const auto blocks = static_cast<int>(kAudioSeconds * kBlocksPerSecond);
    uint8_t block[kBlockBytes];
    const auto start = Clock::now();
    for (int b = 0; b < blocks; ++b) mixSamples(song.get(), kFramesPerBlock, block, block + 2, 4);
    const double seconds = secondsSince(start);
    benchmark::DoNotOptimize(block);
    return kAudioSeconds / seconds;
}

double startupMilliseconds(const std::vector<uint8_t>& image) {
    double best = 1e9;
    for (int run = 0; run < 20; ++run) {
        const auto start = Clock::now();
        buildWaveBank();
        Song* song = loadSong(image, kOutputRate);
        const double ms = secondsSince(start) * 1000;
        freeSong(song);
        best = std::min(best, ms);
    }
    return best;
}

constexpr const char* kTimeProgram = "/usr/bin/time";

// Peak resident memory of tickplay-render rendering the whole image into a WAV file, in MiB,
// as /usr/bin/time -v reports it ("Maximum resident set size"). Negative if it cannot be measured.
double renderToolPeakMiB(const std::vector<uint8_t>& image) {
    if (access(kTimeProgram, X_OK) != 0) return -1;
    char modulePath[] = "/tmp/tickplay-bench-XXXXXX";
    const int fd = mkstemp(modulePath);
    if (fd < 0) return -1;
    const bool written = write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    close(fd);
    const std::string outPath = std::string(modulePath) + ".wav";
    double peak = -1;
    if (written) {
        const std::string command = std::string(kTimeProgram) + " -v " + TICKPLAY_RENDER + " --quiet " + modulePath +
                                    " " + outPath + " 2>&1 >/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[512];
            const char* key = "Maximum resident set size (kbytes):";
            while (std::fgets(line, sizeof line, pipe) != nullptr) {
                if (const char* at = std::strstr(line, key)) peak = std::atof(at + std::strlen(key)) / 1024.0;
            }
            if (pclose(pipe) != 0) peak = -1;
        }
    }
    unlink(outPath.c_str());
    unlink(modulePath);
    return peak;
}

std::vector<const MixPath*> supportedPaths() {
    std::vector<const MixPath*> paths;
    for (const MixPath* path : mixPaths()) {
        if (path->supported()) paths.push_back(path);
    }
    return paths;
}

constexpr int kTimeRuns = 5;             // best of, for the time-in-the-song figures
constexpr int kTenMinutePositions = 80;  // 80 of the busy song's 1-minute 8 positions: 10:14
constexpr uint64_t kTenMinutes = 10 * 60 * kOutputRate;

// Seconds of `run`, best of kTimeRuns.
template <typename Run>
double bestSeconds(Run run) {
    double best = 1e9;
    for (int i = 0; i < kTimeRuns; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, secondsSince(start));
    }
    return best;
}

// Blocks of subsong 0 up to its end, rendered (the old way of every length) or skipped.
uint64_t blocksToTheEnd(const std::vector<uint8_t>& image, bool render) {
    SongPtr song(loadSong(image, kOutputRate));
    if (!song) return 0;
    SongEndCount ends(1, 1);
    if (!render) return skipToEnd(song.get(), &ends, UINT64_MAX, nullptr);
    uint8_t block[kBlockBytes];
    uint64_t blocks = 0;
    do {
        renderBlock(song.get(), block);
        ++blocks;
    } while (!ends.afterBlock(song.get()));
    benchmark::DoNotOptimize(block);
    return blocks;
}

// Wall seconds of one tickplay-render run, best of kTimeRuns; negative when it fails.
double renderToolSeconds(const std::string& arguments) {
    const std::string command = std::string(TICKPLAY_RENDER) + " --quiet " + arguments;
    double best = 1e9;
    for (int i = 0; i < kTimeRuns; ++i) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) return -1;
        best = std::min(best, secondsSince(start));
    }
    return best;
}

void reportTimeTargets() {
    const std::vector<uint8_t> image = busyImage(16);
    std::printf("\nTime in the song (busy 16-channel song, %s path, best of %d runs)\n", activeMixPath().name,
                kTimeRuns);
    const double rendered = bestSeconds([&] { benchmark::DoNotOptimize(blocksToTheEnd(image, true)); });
    const double counted = bestSeconds([&] { benchmark::DoNotOptimize(blocksToTheEnd(image, false)); });
    const double lengthRatio = rendered / counted;
    std::printf("length (%.1f s of song): rendered %.2f ms, counted %.2f ms: %.1fx  %s (>= 5x)\n",
                static_cast<double>(blocksToTheEnd(image, false)) / kBlocksPerSecond, rendered * 1000, counted * 1000,
                lengthRatio, verdict(lengthRatio >= 5));

    const std::vector<uint8_t> long16 = busyImage(16, kTenMinutePositions);
    const auto tenMinuteBlocks = static_cast<int>(kTenMinutes / kFramesPerBlock);
    const double render10 = bestSeconds([&] {
        SongPtr song(loadSong(long16, kOutputRate));
        uint8_t block[kBlockBytes];
        for (int b = 0; b < tenMinuteBlocks; ++b) renderBlock(song.get(), block);
        benchmark::DoNotOptimize(block);
    });
    bool sought = true;
    const double seek10 = bestSeconds([&] {
        tickplay_song* song = tickplay_load(long16.data(), long16.size(), nullptr);
        sought = sought && song != nullptr && tickplay_seek(song, kTenMinutes) == 1;
        tickplay_free(song);
    });
    const double seekRatio = render10 / seek10;
    std::printf(
        "seek to 10:00: rendering 10 minutes %.1f ms, tickplay_seek %.1f ms (load included): %.1fx  %s (>= 5x)\n",
        render10 * 1000, seek10 * 1000, seekRatio, verdict(sought && seekRatio >= 5));

    char modulePath[] = "/tmp/tickplay-bench-song-XXXXXX";
    const int fd = mkstemp(modulePath);
    if (fd < 0) return;
    const bool written = write(fd, long16.data(), long16.size()) == static_cast<ssize_t>(long16.size());
    close(fd);
    const std::string wavPath = std::string(modulePath) + ".wav";
    const uint64_t songBlocks = blocksToTheEnd(long16, false);
    const double now = written ? renderToolSeconds(std::string(modulePath) + " " + wavPath) : -1;
    const double outputPass =
        written ? renderToolSeconds("--blocks " + std::to_string(songBlocks) + " " + modulePath + " " + wavPath) : -1;
    const double oldMeasuring = bestSeconds([&] { benchmark::DoNotOptimize(blocksToTheEnd(long16, true)); });
    unlink(wavPath.c_str());
    unlink(modulePath);
    if (now < 0 || outputPass < 0) {
        std::printf("tickplay-render MODULE OUT.wav: not measured (the program failed)\n");
        return;
    }
    const double before = outputPass + oldMeasuring;
    const double toolRatio = before / now;
    std::printf(
        "tickplay-render MODULE OUT.wav (%.0f s of song): %.1f ms; before (output pass %.1f ms + measuring by "
        "rendering %.1f ms) %.1f ms: %.2fx  %s (>= 1.6x)\n",
        static_cast<double>(songBlocks) / kBlocksPerSecond, now * 1000, outputPass * 1000, oldMeasuring * 1000,
        before * 1000, toolRatio, verdict(toolRatio >= 1.6));
}

bool named(const MixPath* path, const char* name) { return std::strcmp(path->name, name) == 0; }

// ---- Each path's whole render of the busy songs against the kernel of its target ----

// The kernel each path's render is measured against and the multiple of it the path must reach.
struct PathTarget {
    const char* path;
    bool nativeKernel;  // the kernel built with -march=native, else for the baseline target
    double target;      // times that kernel; 0 = for information only
};
const PathTarget kPathTargets[] = {
    {"scalar", false, 1.1},
    {"sse2", false, 1.6},
    {"avx2", true, 1.5},
    {"avx512", true, 0},  // its target is against the AVX2 path, below
};
constexpr double kAvx512OverAvx2Target = 1.2;

PathTarget targetOf(const MixPath& path) {
    for (const PathTarget& t : kPathTargets) {
        if (std::strcmp(t.path, path.name) == 0) return t;
    }
    return {path.name, false, 0};
}

void reportRenders(const std::vector<const MixPath*>& paths) {
    std::printf("\nWhole render of the busy songs against the bare kernel (best of %d runs of %.0f s of audio)\n",
                kTimingRuns, kAudioSeconds);
    std::printf("%-9s %-7s %12s %18s %9s %9s  %s\n", "channels", "path", "tickplay", "mixkernel", "ratio", "x plain",
                "target");
    for (int channels : {4, 8, 16}) {
        const std::vector<uint8_t> image = busyImage(static_cast<uint8_t>(channels));
        std::vector<double> speed(paths.size(), 0);
        double baselineKernel = 0, nativeKernel = 0;
        for (int run = 0; run < kTimingRuns; ++run) {
            baselineKernel = std::max(baselineKernel, kernelSpeed(TICKPLAY_MIXKERNEL_BASELINE, channels, "scalar"));
            nativeKernel = std::max(nativeKernel, kernelSpeed(TICKPLAY_MIXKERNEL, channels, "scalar"));
            for (size_t p = 0; p < paths.size(); ++p) {
                pinMixPath(paths[p]);
                speed[p] = std::max(speed[p], renderSpeed(image));
                pinMixPath(nullptr);
            }
        }
        double avx2 = 0;
        for (size_t p = 0; p < paths.size(); ++p) {
            if (named(paths[p], "avx2")) avx2 = speed[p];
        }
        for (size_t p = 0; p < paths.size(); ++p) {
            const PathTarget t = targetOf(*paths[p]);
            const double kernel = t.nativeKernel ? nativeKernel : baselineKernel;
            const double ratio = kernel > 0 ? speed[p] / kernel : 0;
            const double plain = speed[0] > 0 ? speed[p] / speed[0] : 0;
            std::string verdictText = "-";
            if (channels != 4 && t.target > 0) verdictText = targetText(ratio, t.target);
            if (channels == 16 && named(paths[p], "avx512") && avx2 > 0) {
                verdictText = targetText(speed[p] / avx2, kAvx512OverAvx2Target) + " x avx2: ";
                char figure[32];
                std::snprintf(figure, sizeof figure, "%.2fx", speed[p] / avx2);
                verdictText += figure;
            }
            std::printf("%-9d %-7s %11.0fx %9.0fx %-8s %8.2fx %8.2fx  %s\n", channels, paths[p]->name, speed[p], kernel,
                        t.nativeKernel ? "native" : "baseline", ratio, plain, verdictText.c_str());
        }
    }
}

// ---- Each vector path against the bare kernel of its own method ----

struct MethodKernel {
    const char* path;
    const char* program;  // built for the path's target
    const char* method;
    double target;  // 0 = for information only
};

void reportMethodKernels(const std::vector<const MixPath*>& paths) {
    const MethodKernel kernels[] = {
        {"scalar", TICKPLAY_MIXKERNEL_BASELINE, "scalar", 0},
        {"sse2", TICKPLAY_MIXKERNEL_BASELINE, "scalar", 0},
#if defined(TICKPLAY_MIXKERNEL_AVX2)
        {"avx2", TICKPLAY_MIXKERNEL_AVX2, "avx2", 0.95},
        {"avx512", TICKPLAY_MIXKERNEL_AVX512, "avx512", 0.95},
#endif
    };
    std::printf("\nThe mixer alone on the kernel's own channels against the bare kernel of the path's method\n");
    std::printf("%-9s %-7s %12s %12s %-8s %8s  %s\n", "channels", "path", "tickplay", "kernel", "method", "ratio",
                "target");
    for (int channels : {8, 16}) {
        std::vector<const MethodKernel*> rows;
        std::vector<const MixPath*> rowPaths;
        for (const MethodKernel& k : kernels) {
            for (const MixPath* path : paths) {
                if (named(path, k.path)) {
                    rows.push_back(&k);
                    rowPaths.push_back(path);
                }
            }
        }
        std::vector<double> speed(rows.size(), 0), kernel(rows.size(), 0);
        for (int run = 0; run < kTimingRuns; ++run) {
            for (size_t r = 0; r < rows.size(); ++r) {
                kernel[r] = std::max(kernel[r], kernelSpeed(rows[r]->program, channels, rows[r]->method));
                pinMixPath(rowPaths[r]);
                speed[r] = std::max(speed[r], kernelChannelsSpeed(channels));
                pinMixPath(nullptr);
            }
        }
        for (size_t r = 0; r < rows.size(); ++r) {
            const double ratio = kernel[r] > 0 ? speed[r] / kernel[r] : 0;
            const std::string verdictText = rows[r]->target > 0 ? targetText(ratio, rows[r]->target) : "-";
            std::printf("%-9d %-7s %11.0fx %11.0fx %-8s %7.2fx  %s\n", channels, rowPaths[r]->name, speed[r], kernel[r],
                        rows[r]->method, ratio, verdictText.c_str());
        }
    }
}

// ---- The loop refill ----

// The refill as it was before it copied in blocks: the cycle copied once per place, each copy
// cut at the loop's end. Kept out of line, as it was, so that the compiler sees no fixed length.
[[gnu::noinline]] void copyCyclePerPlace(int8_t (&loop)[kLoopSamples], const int8_t* cycle, uint16_t code) {
    const int32_t length = int32_t{waveLength(code)};
    for (int32_t at = 0; at < kLoopSamples; at += length) {
        const auto n = static_cast<size_t>(std::min(length, kLoopSamples - at));
        std::memcpy(loop + at, cycle, n);
    }
}

// Nanoseconds per refill of a channel's loop from a cycle of length `code`, by the audio
// refresh (blocks) or by copying the cycle once per place (the copy the refill replaced).
double refillNanoseconds(uint16_t code, bool perCycle) {
    static int8_t cycle[kSquareSamples];
    for (int i = 0; i < kSquareSamples; ++i) cycle[i] = static_cast<int8_t>(i * 37);
    auto ch = std::make_unique<Channel>();
    ch->phaseStep = 1;
    ch->mixSource = ch->waveBuffer;
    ch->waveform = kSawtooth;
    ch->waveLengthCode = code;
    ch->waveDirty = 1;
    ch->waveSourcePtr = cycle;
    constexpr int kRefills = 200000;
    double best = 1e9;
    for (int run = 0; run < kTimingRuns; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < kRefills; ++i) {
            if (perCycle) {
                copyCyclePerPlace(ch->waveBuffer, cycle, code);
            } else {
                refreshChannelAudio(ch.get(), kOutputRate);
            }
            benchmark::DoNotOptimize(ch->waveBuffer);
            benchmark::ClobberMemory();
        }
        best = std::min(best, secondsSince(start) * 1e9 / kRefills);
    }
    return best;
}

void reportRefill() {
    std::printf("\nLoop refill of one channel (best of %d runs)\n", kTimingRuns);
    std::printf("%-6s %-6s %14s %14s %8s\n", "code", "cycle", "in blocks", "per cycle", "faster");
    for (uint16_t code = 0; code <= kLongestWaveCode; ++code) {
        const double blocks = refillNanoseconds(code, false);
        const double perCycle = refillNanoseconds(code, true);
        std::printf("%-6u %-6d %11.1f ns %11.1f ns %7.1fx\n", code, waveLength(code), blocks, perCycle,
                    perCycle / blocks);
    }
}

void reportLongSong(const std::vector<const MixPath*>& paths) {
    const std::vector<uint8_t> image = longShortWaveImage();
    std::vector<double> speed(paths.size(), 0);
    double kernel = 0;
    for (int run = 0; run < 3; ++run) {  // 445 s of audio a run
        kernel = std::max(kernel, kernelSpeed(TICKPLAY_MIXKERNEL, 16, "scalar"));
        for (size_t p = 0; p < paths.size(); ++p) {
            pinMixPath(paths[p]);
            speed[p] = std::max(speed[p], wholeSongSpeed(image));
            pinMixPath(nullptr);
        }
    }
    std::printf(
        "\nThe long 16-channel song with the shortest waves, whole (best of 3 runs), over the native kernel's %.0fx\n",
        kernel);
    for (size_t p = 0; p < paths.size(); ++p) {
        const double ratio = kernel > 0 ? speed[p] / kernel : 0;
        std::printf("%-7s %9.0fx real time %6.2fx the kernel", paths[p]->name, speed[p], ratio);
        if (named(paths[p], "avx2") && kLongSongAvx2BeforeOverKernel > 0) {
            const double faster = ratio / kLongSongAvx2BeforeOverKernel;
            std::printf("  %.2fx the %.2fx before: %s", faster, kLongSongAvx2BeforeOverKernel,
                        targetText(faster, kLongSongTarget).c_str());
        }
        std::printf("\n");
    }
}

void reportSpeedTargets() {
    buildWaveBank();  // the benchmarks build it too, but a filter may have left them all out
    const std::vector<const MixPath*> paths = supportedPaths();
    reportRenders(paths);
    reportMethodKernels(paths);
    reportRefill();
    reportLongSong(paths);
    std::printf("\n");
    const std::vector<uint8_t> image16 = busyImage(16);
    const double startup = startupMilliseconds(image16);
    std::printf("start-up (buildWaveBank + loadSong, 16 channels): %.3f ms  %s (< %.0f ms)\n", startup,
                verdict(startup < kStartupTargetMs), kStartupTargetMs);
    const double peak = renderToolPeakMiB(image16);
    if (peak < 0) {
        std::printf("tickplay-render peak memory: not measured (needs %s)\n", kTimeProgram);
    } else {
        std::printf(
            "tickplay-render peak memory (whole 16-channel song to WAV, /usr/bin/time -v): %.2f MiB  %s (< %.0f MiB)\n",
            peak, verdict(peak < kMemoryTargetMiB), kMemoryTargetMiB);
    }
    std::printf("mixing path in use (auto or TICKPLAY_MIX): %s\n", activeMixPath().name);
    reportTimeTargets();
}

}  // namespace
}  // namespace tickplay::bench

int main(int argc, char** argv) {
    tickplay::applyMixSetting("tickplay_bench");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // TICKPLAY_BENCH_ONLY=collection: tickplay-render's collection targets alone.
    const char* only = std::getenv("TICKPLAY_BENCH_ONLY");
    const bool collectionOnly = only != nullptr && std::strcmp(only, "collection") == 0;
    if (!collectionOnly) tickplay::bench::reportSpeedTargets();
    tickplay::bench::reportCollectionTargets();
    return 0;
}
