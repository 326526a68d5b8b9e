// The benchmark program's main: runs the Google Benchmark cases, then measures the speed
// targets in the same run and prints them beside the yardstick, the bare mixing kernel
// mixkernel.c built with -O3 -march=native:
//   - the whole render of the busy 16-channel song at least 1.5 x as fast as `mixkernel 16`,
//     and of the 8-channel song at least 1.5 x `mixkernel 8`;
//   - start-up (buildWaveBank + loadSong) under 5 ms;
//   - tickplay-render under 8 MiB of peak memory.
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
#include "mixer/block.h"
#include "mixer/mix_path.h"
#include "module/song.h"
#include "waves/wave_bank.h"

namespace tickplay::bench {
namespace {

constexpr double kAudioSeconds = 60;  // audio rendered per timing run
constexpr int kTimingRuns = 5;        // best of
constexpr double kSpeedTarget = 1.5;  // times the kernel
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
double kernelSpeed(int channels) {
    const std::string command = std::string(TICKPLAY_MIXKERNEL) + " " + std::to_string(channels) + " " +
                                std::to_string(static_cast<int>(kAudioSeconds));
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

void reportSpeedTargets() {
    std::printf("\nSpeed targets (best of %d runs of %.0f s of audio each, same machine, same run)\n", kTimingRuns,
                kAudioSeconds);
    std::printf("%-9s %14s %14s %14s %9s  %s\n", "channels", "tickplay", "scalar path", "mixkernel", "ratio",
                "target");
    for (int channels : {4, 8, 16}) {
        const std::vector<uint8_t> image = busyImage(static_cast<uint8_t>(channels));
        double ours = 0, scalar = 0, kernel = 0;
        for (int run = 0; run < kTimingRuns; ++run) {
            // Alternated, so a change in the machine's load falls on both alike.
            kernel = std::max(kernel, kernelSpeed(channels));
            ours = std::max(ours, renderSpeed(image));
            pinMixPath(MixPath::Scalar);
            scalar = std::max(scalar, renderSpeed(image));
            pinMixPath(MixPath::Auto);
        }
        const double ratio = kernel > 0 ? ours / kernel : 0;
        const bool hasTarget = channels != 4;
        std::printf("%-9d %13.0fx %13.0fx %13.0fx %8.2fx  %s\n", channels, ours, scalar, kernel, ratio,
                    hasTarget ? (std::string(verdict(ratio >= kSpeedTarget)) + " (>= 1.5x)").c_str() : "-");
    }
    const std::vector<uint8_t> image16 = busyImage(16);
    const double startup = startupMilliseconds(image16);
    std::printf("start-up (buildWaveBank + loadSong, 16 channels): %.3f ms  %s (< %.0f ms)\n", startup,
                verdict(startup < kStartupTargetMs), kStartupTargetMs);
    const double peak = renderToolPeakMiB(image16);
    if (peak < 0) {
        std::printf("tickplay-render peak memory: not measured (needs %s)\n", kTimeProgram);
    } else {
        std::printf("tickplay-render peak memory (whole 16-channel song to WAV, /usr/bin/time -v): %.2f MiB  %s (< %.0f MiB)\n", peak,
                    verdict(peak < kMemoryTargetMiB), kMemoryTargetMiB);
    }
    std::printf("mixing path in use: %s\n", activeMixPath() == MixPath::Avx2 ? "AVX2" : "scalar");
}

}  // namespace
}  // namespace tickplay::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tickplay::bench::reportSpeedTargets();
    return 0;
}
