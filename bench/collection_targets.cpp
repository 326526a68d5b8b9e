// The targets of tickplay-render's collection mode, measured on the program itself, each run
// pinned to its processors (sched_setaffinity in the child), the best (shortest) of three:
//   - a batch of 1,000 random modules to WAV with -j N on N processors: at least 0.8 x N x the
//     rate on one processor, for N = 2 and for every processor the benchmark may use;
//   - FLAC at the default level at least 200x real time on one processor for the busy
//     16-channel song, Opus at least 50x;
//   - --stems of the busy 16-channel song at least 4x faster than 16 --solo runs;
//   - one job's peak resident memory over a one-hour song within a few MiB (4) of a one-minute one.
// The processors: the song's runs take the last processor this program may run on; the batch
// runs on the last two, and on all of them (`taskset -c 0-14 make bench` for all of them;
// TICKPLAY_BENCH_BATCH_CPUS="13-14;0-11" names the sets instead), each against -j 1 on the set's
// first processor, the two taken in turn; beside each, N separate programs at once on the same
// processors show what the machine itself gives (a machine shared with other work gives less).
// Outputs go to /dev/shm where there is one, so the disk's flushes are not what is measured.

#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/busy_song.h"
#include "bench/collection_targets.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 3;
constexpr int kBatchModules = 1000;
constexpr double kBatchScaling = 0.8;
constexpr double kFlacTarget = 200;
constexpr double kOpusTarget = 50;
constexpr double kStemsTarget = 4;
constexpr int kStemsLoops = 5;
constexpr double kMemoryMarginMiB = 4;

struct Run {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;      // the child's peak resident memory
    double userSeconds = 0;  // processor time in the program itself (the kernel's writing left out)
};

// Runs tickplay-render with `args` on the processors `cpus`, output to /dev/null.
// Starts tickplay-render with `args` on the processors `cpus`, standard output to /dev/null.
pid_t startRender(const std::vector<int>& cpus, const std::vector<std::string>& args) {
    std::fflush(stdout);  // else the child's copy of what is buffered would be written again
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : cpus) CPU_SET(static_cast<size_t>(cpu), &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
        std::vector<char*> argv = {const_cast<char*>(TICKPLAY_RENDER)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for a child started by startRender.
bool finished(pid_t pid, rusage* usage) {
    int status = 0;
    return pid > 0 && wait4(pid, &status, 0, usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs tickplay-render with `args` on the processors `cpus`.
Run runRender(const std::vector<int>& cpus, const std::vector<std::string>& args) {
    Run run;
    const auto start = std::chrono::steady_clock::now();
    rusage usage{};
    run.ok = finished(startRender(cpus, args), &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.userSeconds = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    return run;
}

// The machine's own scaling, for comparison with the batch's: one render of `args` alone on the
// first processor of `cpus`, then one on each of them at once; the time alone over the time of
// all at once (1.0: every processor as fast with all busy as with one). The best of kRuns.
double machineScaling(const std::vector<int>& cpus, const std::vector<std::string>& args) {
    double alone = 1e9, together = 1e9;
    for (int k = 0; k < kRuns; ++k) {
        const Run one = runRender({cpus.front()}, args);
        if (!one.ok) return 0;
        alone = std::min(alone, one.seconds);
        const auto start = std::chrono::steady_clock::now();
        std::vector<pid_t> children;
        for (int cpu : cpus) children.push_back(startRender({cpu}, args));
        bool ok = true;
        for (pid_t child : children) {
            rusage usage{};
            ok = finished(child, &usage) && ok;
        }
        if (!ok) return 0;
        together = std::min(together, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return alone / together;
}

// The best of kRuns runs (the shortest time, the smallest peak).
Run bestOf(const std::vector<int>& cpus, const std::vector<std::string>& args) {
    Run best;
    for (int k = 0; k < kRuns; ++k) {
        const Run run = runRender(cpus, args);
        if (!run.ok) return run;
        if (!best.ok || run.seconds < best.seconds) best.seconds = run.seconds;
        if (!best.ok || run.peakMiB < best.peakMiB) best.peakMiB = run.peakMiB;
        if (!best.ok || run.userSeconds < best.userSeconds) best.userSeconds = run.userSeconds;
        best.ok = true;
    }
    return best;
}

std::vector<int> allowedCpus() {
    std::vector<int> cpus;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {0};
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(static_cast<size_t>(c), &set)) cpus.push_back(c);
    }
    return cpus;
}

// "13-14" or "0,2,4-5".
std::vector<int> parseCpus(const std::string& text) {
    std::vector<int> cpus;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        const size_t dash = part.find('-');
        const int first = std::atoi(part.c_str());
        const int last = dash == std::string::npos ? first : std::atoi(part.c_str() + dash + 1);
        for (int c = first; c <= last; ++c) cpus.push_back(c);
        at = end + 1;
    }
    return cpus;
}

std::string cpuText(const std::vector<int>& cpus) {
    if (cpus.empty()) return "none";
    if (cpus.back() - cpus.front() + 1 == static_cast<int>(cpus.size()))
        return cpus.size() == 1 ? std::to_string(cpus[0])
                                : std::to_string(cpus.front()) + "-" + std::to_string(cpus.back());
    std::string text;
    for (int c : cpus) {
        if (!text.empty()) text += ',';
        text += std::to_string(c);
    }
    return text;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// A random module of 4 to 16 channels, two to four positions of 32 to 64 rows, 1 to 4 ticks a
// block: some ten seconds of sound each (shorter songs than most, so that a batch takes seconds,
// yet long enough that making a file is not most of the work).
std::vector<uint8_t> randomModule(std::mt19937* random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(*random); };
    image::ModuleDesc d;
    d.title = "random";
    d.channels = static_cast<uint8_t>(pick(4, 16));
    d.speedMultiplier = static_cast<uint8_t>(pick(1, 4));
    d.trackLength = static_cast<uint8_t>(pick(32, 64));
    d.mixGain = 60;
    for (int i = 0; i < 4; ++i) {
        image::InstrumentDesc in;
        in.name = "i";
        in.waveLength = static_cast<uint8_t>(pick(1, 5));
        in.squareLow = static_cast<uint8_t>(pick(0, 40));
        in.squareHigh = static_cast<uint8_t>(pick(40, 120));
        in.squareSpeed = static_cast<uint8_t>(pick(0, 3));
        in.filterLow = static_cast<uint8_t>(pick(0, 20));
        in.filterHigh = static_cast<uint8_t>(pick(20, 60));
        in.filterSpeed = static_cast<uint8_t>(pick(0, 3));
        in.script = {image::ScriptLine{0, false, static_cast<uint8_t>(pick(1, 4))}};
        d.instruments.push_back(in);
    }
    d.tracks.push_back({});
    for (int t = 1; t <= 8; ++t) {
        std::vector<image::Row> rows(d.trackLength);
        for (auto& row : rows) {
            if (pick(0, 3) == 0) row = image::Row{static_cast<uint8_t>(pick(1, 60)), static_cast<uint8_t>(pick(1, 4))};
        }
        d.tracks.push_back(rows);
    }
    const int positions = pick(2, 4);
    for (int p = 0; p < positions; ++p) {
        std::vector<image::PositionChannel> position;
        for (int c = 0; c < d.channels; ++c) position.push_back({static_cast<uint8_t>(pick(0, 8)), 0});
        d.positions.push_back(position);
    }
    return image::writeImage(d);
}

bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The seconds of sound the batch holds: its summary line says so, but the count is simpler: the
// render of one WAV file per module, sizes added.
double audioSeconds(const fs::path& folder) {
    uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) bytes += entry.file_size() - 44;
    }
    return static_cast<double>(bytes) / (44100.0 * 4);
}

fs::path scratchFolder() {
    const fs::path shm = "/dev/shm";
    std::string pattern = ((fs::exists(shm) ? shm : fs::temp_directory_path()) / "tickplay-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

void reportBatch(const fs::path& scratch) {
    const fs::path mods = scratch / "mods";
    fs::create_directories(mods);
    std::mt19937 random(20261225);
    for (int k = 0; k < kBatchModules; ++k) {
        std::string name = "m";
        name += std::to_string(k);
        name += ".hvl";
        writeFile(mods / name, randomModule(&random));
    }
    const std::vector<int> cpus = allowedCpus();
    std::vector<std::vector<int>> sets;
    if (const char* named = std::getenv("TICKPLAY_BENCH_BATCH_CPUS")) {
        std::string text = named;
        for (size_t at = 0; at <= text.size();) {
            size_t end = text.find(';', at);
            if (end == std::string::npos) end = text.size();
            if (end > at) sets.push_back(parseCpus(text.substr(at, end - at)));
            at = end + 1;
        }
    } else {
        if (cpus.size() >= 2) sets.push_back(std::vector<int>(cpus.end() - 2, cpus.end()));
        if (cpus.size() > 2) sets.push_back(cpus);
    }
    // One run with -j `jobs` on `on`.
    auto batchRun = [&](const std::vector<int>& on, size_t jobs) {
        const fs::path out = scratch / "out";
        fs::remove_all(out);
        return runRender(on, {"-q", "-j", std::to_string(jobs), "mods", "-o", out.string()});
    };
    std::error_code ignored;
    fs::current_path(scratch, ignored);
    if (!batchRun({cpus.back()}, 1).ok) {
        std::printf("batch: the one-processor run failed\n");
        return;
    }
    const double audio = audioSeconds(scratch / "out");
    std::printf(
        "batch of %d random modules to WAV (%.0f s of audio), outputs in %s; the one-processor\n"
        "rate on the first processor of each set, its runs and the set's taken in turn, best of %d each:\n",
        kBatchModules, audio, scratch.parent_path().c_str(), kRuns);
    for (const std::vector<int>& set : sets) {
        // Taken in turn, so that a change in the machine's load falls on both alike.
        double single = 1e9, all = 1e9;
        bool ok = true;
        for (int k = 0; k < kRuns && ok; ++k) {
            const Run one = batchRun({set.front()}, 1);
            const Run many = batchRun(set, set.size());
            ok = one.ok && many.ok;
            single = std::min(single, one.seconds);
            all = std::min(all, many.seconds);
        }
        if (!ok) {
            std::printf("  -j %zu on processors %s: failed\n", set.size(), cpuText(set).c_str());
            continue;
        }
        const double oneRate = audio / single, rate = audio / all;
        const double scaling = rate / (oneRate * static_cast<double>(set.size()));
        std::printf(
            "  -j 1 on processor %d: %.2f s, %.0fx real time; -j %zu on processors %s: %.2f s, %.0fx real time\n"
            "    = %.2f x N x one  %s (>= %.1f)\n",
            set.front(), single, oneRate, set.size(), cpuText(set).c_str(), all, rate, scaling,
            verdict(scaling >= kBatchScaling), kBatchScaling);
        // The same processors running N separate programs (the busy song to /dev/null each): what
        // this machine gives at best, whatever the program.
        const double machine = machineScaling(set, {"-q", "--loops", "5", "busy16.hvl", "/dev/null"});
        std::printf("    the machine itself: %zu separate renders at once on %s run %.2f x as fast each as one alone\n",
                    set.size(), cpuText(set).c_str(), machine);
    }
}

void reportSong(const fs::path& scratch) {
    const fs::path busy = scratch / "busy16.hvl";
    writeFile(busy, busyImage(16));
    const std::vector<int> one = {allowedCpus().back()};
    // The song's length: its WAV's size.
    const fs::path wav = scratch / "busy16.wav";
    if (!runRender(one, {"-q", busy.string(), wav.string()}).ok) {
        std::printf("the busy song could not be rendered\n");
        return;
    }
    const double seconds = static_cast<double>(fs::file_size(wav) - 44) / (44100.0 * 4);
    std::printf("busy 16-channel song (%.1f s), processor %s, best of %d:\n", seconds, cpuText(one).c_str(), kRuns);
    struct Format {
        const char* name;
        double target;
    };
    for (const Format& f :
         {Format{"wav", 0}, Format{"flac", kFlacTarget}, Format{"opus", kOpusTarget}, Format{"mp3", 0}}) {
        const fs::path out = scratch / (std::string("busy16.") + f.name);
        const Run run = bestOf(one, {"-q", busy.string(), out.string()});
        if (!run.ok) {
            std::printf("  %-5s failed\n", f.name);
            continue;
        }
        const double speed = seconds / run.seconds;
        if (f.target > 0) {
            std::printf("  %-5s %.3f s, %.0fx real time  %s (>= %.0fx)\n", f.name, run.seconds, speed,
                        verdict(speed >= f.target), f.target);
        } else {
            std::printf("  %-5s %.3f s, %.0fx real time\n", f.name, run.seconds, speed);
        }
    }
    // Stems in one pass against a --solo run per channel, raw PCM (no encoder on either side):
    // the wall time, which the kernel's writing of the same 16 files weighs on alike, and the
    // processor time in the program, which is the rendering. The song is played kStemsLoops
    // times, so that the stems' processor time is many of the kernel's accounting ticks long.
    const std::string loops = std::to_string(kStemsLoops);
    const Run stems = bestOf(one, {"-q", "--force", "--format", "raw", "--loops", loops, "--stems", busy.string(), "-o",
                                   (scratch / "stems").string()});
    double solos = 0, solosUser = 0;
    bool solosOk = true;
    for (int k = 1; k <= 16 && solosOk; ++k) {
        const Run run = bestOf(one, {"-q", "--raw", "--loops", loops, "--solo", std::to_string(k), busy.string(),
                                     (scratch / "solo.raw").string()});
        solosOk = run.ok;
        solos += run.seconds;
        solosUser += run.userSeconds;
    }
    if (stems.ok && solosOk) {
        const double ratio = solos / stems.seconds;
        const double userRatio = solosUser / std::max(stems.userSeconds, 1e-3);
        std::printf("  --stems of the song %d times %.3f s, 16 --solo runs %.3f s: %.1fx faster  %s (>= %.0fx)\n",
                    kStemsLoops, stems.seconds, solos, ratio, verdict(ratio >= kStemsTarget), kStemsTarget);
        std::printf("  --stems %.3f s of processor time in the program, 16 --solo runs %.3f s: %.1fx  %s (>= %.0fx)\n",
                    stems.userSeconds, solosUser, userRatio, verdict(userRatio >= kStemsTarget), kStemsTarget);
    } else {
        std::printf("  --stems or --solo failed\n");
    }
    // Memory: one job of an hour (the busy song 59 times) against one of a minute.
    for (const char* format : {"flac", "opus", "wav"}) {
        const std::string out = (scratch / (std::string("long.") + format)).string();
        const Run minute = bestOf(one, {"-q", busy.string(), out});
        const Run hour = bestOf(one, {"-q", "--loops", "59", busy.string(), out});
        if (!minute.ok || !hour.ok) {
            std::printf("  peak memory (%s): failed\n", format);
            continue;
        }
        const double growth = hour.peakMiB - minute.peakMiB;
        std::printf("  peak memory, %s: one minute %.2f MiB, one hour %.2f MiB (+%.2f)  %s (<= +%.0f MiB)\n", format,
                    minute.peakMiB, hour.peakMiB, growth, verdict(growth <= kMemoryMarginMiB), kMemoryMarginMiB);
        fs::remove(out);
    }
}

}  // namespace

void reportCollectionTargets() {
    const fs::path scratch = scratchFolder();
    if (scratch.empty()) {
        std::printf("\ncollection targets: no scratch folder\n");
        return;
    }
    const fs::path before = fs::current_path();
    std::printf("\ntickplay-render collection targets (machine shared with other work: figures vary)\n");
    reportSong(scratch);
    reportBatch(scratch);
    std::error_code ignored;
    fs::current_path(before, ignored);
    fs::remove_all(scratch, ignored);
}

}  // namespace tickplay::bench
