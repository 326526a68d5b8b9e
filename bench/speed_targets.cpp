// The benchmark program's main: runs the Google Benchmark cases, then measures the speed
// targets in the same run and prints them beside the yardstick, the bare mixing kernel
// mixkernel.c built with -O3 for the same target as the path (mixkernel-baseline: the
// processor family's baseline; mixkernel: -march=native):
//   - the whole render of the busy 8- and 16-channel songs on each mixing path against the
//     kernel with as many channels: the plain path at least 1.0 x the baseline kernel, SSE2 at
//     least 1.5 x it, AVX2 at least 1.5 x the native kernel; other paths (NEON) for information,
//     with their ratio to the plain path;
//   - start-up (buildWaveBank + loadSong) under 5 ms;
//   - tickplay-render under 8 MiB of peak memory;
//   - then the collection mode's targets (collection_targets.cpp).
// A missed target is printed as MISSED; the program still exits 0 (a benchmark is no test).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/busy_song.h"
#include "bench/collection_targets.h"
#include "cli/mix_setting.h"
#include "engine/mixer/block.h"
#include "engine/mixer/mix_path.h"
#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"

namespace tickplay::bench {
namespace {

constexpr double kAudioSeconds = 60;  // audio rendered per timing run
constexpr int kTimingRuns = 5;        // best of
constexpr double kStartupTargetMs = 5;
constexpr double kMemoryTargetMiB = 8;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

// The kernel's own figure: it prints "... = NNNx real time ...".
double kernelSpeed(const char* program, int channels) {
    const std::string command =
        std::string(program) + " " + std::to_string(channels) + " " + std::to_string(static_cast<int>(kAudioSeconds));
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    const char* equals = got ? std::strstr(line, "= ") : nullptr;
    return equals != nullptr ? std::atof(equals + 2) : 0;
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

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// The kernel each path is measured against and the multiple of it the path must reach.
struct PathTarget {
    const char* path;
    bool nativeKernel;  // the kernel built with -march=native, else for the baseline target
    double target;      // times that kernel; 0 = for information only
};
const PathTarget kPathTargets[] = {
    {"scalar", false, 1.0},
    {"sse2", false, 1.5},
    {"avx2", true, 1.5},
};

PathTarget targetOf(const MixPath& path) {
    for (const PathTarget& t : kPathTargets) {
        if (std::strcmp(t.path, path.name) == 0) return t;
    }
    return {path.name, false, 0};
}

void reportSpeedTargets() {
    buildWaveBank();  // the benchmarks build it too, but a filter may have left them all out
    std::printf("\nSpeed targets (best of %d runs of %.0f s of audio each, same machine, same run)\n", kTimingRuns,
                kAudioSeconds);
    std::printf("%-9s %-7s %12s %18s %9s %9s  %s\n", "channels", "path", "tickplay", "mixkernel", "ratio", "x plain",
                "target");
    for (int channels : {4, 8, 16}) {
        const std::vector<uint8_t> image = busyImage(static_cast<uint8_t>(channels));
        std::vector<const MixPath*> paths;
        for (const MixPath* path : mixPaths()) {
            if (path->supported()) paths.push_back(path);
        }
        std::vector<double> speed(paths.size(), 0);
        double baselineKernel = 0, nativeKernel = 0;
        for (int run = 0; run < kTimingRuns; ++run) {
            // Alternated, so a change in the machine's load falls on all alike.
            baselineKernel = std::max(baselineKernel, kernelSpeed(TICKPLAY_MIXKERNEL_BASELINE, channels));
            nativeKernel = std::max(nativeKernel, kernelSpeed(TICKPLAY_MIXKERNEL, channels));
            for (size_t p = 0; p < paths.size(); ++p) {
                pinMixPath(paths[p]);
                speed[p] = std::max(speed[p], renderSpeed(image));
                pinMixPath(nullptr);
            }
        }
        for (size_t p = 0; p < paths.size(); ++p) {
            const PathTarget t = targetOf(*paths[p]);
            const double kernel = t.nativeKernel ? nativeKernel : baselineKernel;
            const double ratio = kernel > 0 ? speed[p] / kernel : 0;
            const double plain = speed[0] > 0 ? speed[p] / speed[0] : 0;
            std::string verdictText = "-";
            if (channels != 4 && t.target > 0) {
                char text[64];
                std::snprintf(text, sizeof text, "%s (>= %.1fx)", verdict(ratio >= t.target), t.target);
                verdictText = text;
            }
            std::printf("%-9d %-7s %11.0fx %9.0fx %-8s %8.2fx %8.2fx  %s\n", channels, paths[p]->name, speed[p], kernel,
                        t.nativeKernel ? "native" : "baseline", ratio, plain, verdictText.c_str());
        }
    }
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
