// The tickplay program end to end: the capture of the carried song, the stop signals, and the
// failures that must lose nothing. Every run is bounded: a program that outlives its time limit
// is killed and the test fails.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/song_image.h"
#include "engine/mixer/block.h"
#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace tickplay {
namespace {

constexpr double kRunSeconds = 60;  // the longest any run may take (the carried song plays in real time on `silent`)
const std::string kProgram = TICKPLAY_BINARY_DIR "/tickplay";
const std::string kBanner = kSongBanner;

// The carried song as the player renders it: block after block until the block in which the
// song reports its end, and never fewer than eight.
const std::string& referenceCapture() {
    static const std::string pcm = [] {
        buildWaveBank();
        Song* song = loadSong(kSongImage, kSongImageLength, kOutputRate);
        std::string all;
        if (song == nullptr) return all;
        uint8_t block[kBlockBytes];
        for (int blocks = 0; blocks < 8 || !song->songEnded; ++blocks) {
            renderBlock(song, block);
            all.append(reinterpret_cast<const char*>(block), sizeof block);
        }
        freeSong(song);
        return all;
    }();
    return pcm;
}

size_t songBlocks() { return referenceCapture().size() / kBlockBytes; }

test::ProcessOptions tickplay(const test::TempDir& dir, std::vector<std::string> args, const char* output = "fast") {
    test::ProcessOptions options;
    options.args = {kProgram};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.workingDirectory = dir.path();
    options.environment = {{"TICKPLAY_OUTPUT", output}};
    return options;
}

std::vector<std::string> filesIn(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A complete WAV of the first blocks of the song: at least eight, whole blocks only.
void expectCompletePrefix(const test::WavFile& wav) {
    ASSERT_TRUE(wav.valid) << wav.problem;
    ASSERT_EQ(wav.samples.size() % kBlockBytes, 0u);
    ASSERT_GE(wav.samples.size(), 8u * kBlockBytes);
    ASSERT_LE(wav.samples.size(), referenceCapture().size());
    EXPECT_TRUE(wav.samples == referenceCapture().substr(0, wav.samples.size())) << "the capture differs from the song";
}

TEST(Tickplay, CapturesTheCarriedSongExactly) {
    test::TempDir dir;
    test::ProcessResult run = test::runProcess(tickplay(dir, {"out.wav"}), kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Saving to wav 'out.wav'\n" + kBanner);
    EXPECT_EQ(run.err, "");
    test::WavFile wav = test::readWav(dir.file("out.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    EXPECT_EQ(wav.dataSize, referenceCapture().size());
    EXPECT_TRUE(wav.samples == referenceCapture()) << "the capture differs from the song";
    // w.tmp is gone, and nothing else was left behind.
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"out.wav"});

    // The offline renderer gives the same file, byte for byte.
    test::ProcessOptions render;
    render.args = {TICKPLAY_BINARY_DIR "/tickplay-render", TICKPLAY_BINARY_DIR "/song.hvl", dir.file("render.wav")};
    test::ProcessResult rendered = test::runProcess(render, kRunSeconds);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    std::string captured, offline;
    ASSERT_TRUE(test::readWholeFile(dir.file("out.wav"), &captured));
    ASSERT_TRUE(test::readWholeFile(dir.file("render.wav"), &offline));
    EXPECT_EQ(captured.size(), offline.size());
    EXPECT_TRUE(captured == offline) << "tickplay's capture differs from tickplay-render's output";
}

// --start skips to the block that holds the time (1:40 is block 5000) and plays on from there as
// the whole song would; a start at or past its end is refused, naming its length, and nothing
// is created.
TEST(Tickplay, StartPlaysOnFromItsBlockAndRefusesThePastTheEnd) {
    test::TempDir dir;
    test::ProcessResult run = test::runProcess(tickplay(dir, {"--start", "1:40.01", "out.wav"}), kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    test::WavFile wav = test::readWav(dir.file("out.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    ASSERT_GT(songBlocks(), 5008u);
    EXPECT_TRUE(wav.samples == referenceCapture().substr(5000 * kBlockBytes)) << "the capture is not the song's end";

    test::TempDir empty;
    const std::string length = std::to_string(songBlocks() / 50 / 60) + ":" +
                               std::to_string(songBlocks() / 50 % 60 / 10) + std::to_string(songBlocks() / 50 % 10);
    for (const std::string& start : {std::to_string(songBlocks() / 50 + 1), std::string("99:00")}) {
        test::ProcessResult refused = test::runProcess(tickplay(empty, {"--start", start, "out.wav"}), kRunSeconds);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.out, ":-(\n");
        EXPECT_EQ(refused.err.rfind("tickplay: --start " + start + " is past the end of the song (" + length, 0), 0u)
            << refused.err;
        EXPECT_TRUE(filesIn(empty).empty());
    }
}

TEST(Tickplay, PlaysWithoutCaptureAndCreatesNoFile) {
    test::TempDir dir;
    test::ProcessResult run = test::runProcess(tickplay(dir, {}), kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(filesIn(dir).empty());
}

TEST(Tickplay, StopBeforePlaybackStillRendersEightBlocks) {
    test::TempDir dir;
    test::ProcessOptions options = tickplay(dir, {"out.wav"});
    options.interruptPending = true;  // delivered as soon as the stop handler is in place
    test::ProcessResult run = test::runProcess(options, kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.endSignal, SIGINT);
    EXPECT_EQ(run.out, "aborted\nSaving to wav 'out.wav'\n" + kBanner);
    test::WavFile wav = test::readWav(dir.file("out.wav"));
    expectCompletePrefix(wav);
    EXPECT_EQ(wav.samples.size(), 8u * kBlockBytes);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"out.wav"});
}

struct SignalCase {
    const char* name;
    int signalNumber;
    const char* message;  // what the handler prints
};

const SignalCase kSignalCases[] = {
    {"CtrlC", SIGINT, "aborted\n"},
    {"BreakKey", SIGQUIT, "aborted\n"},
    {"Terminate", SIGTERM, ""},
    {"HangUp", SIGHUP, ""},
};

class TickplayStopSignal : public ::testing::TestWithParam<SignalCase> {};

// On the silent device the song plays in real time, so the signal comes during playback. Once
// the capture is finished the program ends by that same signal, as its parent should see.
TEST_P(TickplayStopSignal, StopsPlaybackWithACompleteCaptureThenDiesByTheSignal) {
    const SignalCase& c = GetParam();
    test::TempDir dir;
    test::ChildProcess child(tickplay(dir, {"out.wav"}, "silent"));
    ASSERT_TRUE(child.waitForOutput(kBanner, kRunSeconds)) << child.out << child.err;
    child.sendSignal(c.signalNumber);
    EXPECT_EQ(child.finish(kRunSeconds), -1);
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(child.endedBySignal(), c.signalNumber);
    EXPECT_EQ(child.out, "Saving to wav 'out.wav'\n" + kBanner + c.message);
    EXPECT_EQ(child.err, "");
    expectCompletePrefix(test::readWav(dir.file("out.wav")));
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"out.wav"});
}

INSTANTIATE_TEST_SUITE_P(Signals, TickplayStopSignal, ::testing::ValuesIn(kSignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// The capture goes to a pipe whose reader holds back until both Ctrl-Cs are seen: the WAV,
// larger than the pipe holds, keeps the finishing program waiting in its write, so the second
// Ctrl-C surely comes after the first stop.
TEST(Tickplay, TwoInterruptsPrintTwiceAndStopOnce) {
    test::TempDir dir;
    std::string pipePath = dir.file("pipe.wav");
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    std::atomic<bool> readNow{false};
    std::string received;
    // The reader, on a thread of our own: the program opens the pipe before playing, and waits
    // for this reader to be there.
    std::thread reader([&] {
        int fd = open(pipePath.c_str(), O_RDONLY);
        while (!readNow.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        char chunk[65536];
        for (ssize_t got; fd >= 0 && (got = read(fd, chunk, sizeof chunk)) > 0;) received.append(chunk, size_t(got));
        if (fd >= 0) close(fd);
    });
    test::ChildProcess child(tickplay(dir, {pipePath}, "silent"));
    const bool playing = child.waitForOutput(kBanner, kRunSeconds);
    child.sendSignal(SIGINT);
    const bool first = playing && child.waitForOutput(kBanner + "aborted\n", kRunSeconds);
    child.sendSignal(SIGINT);
    const bool second = first && child.waitForOutput(kBanner + "aborted\naborted\n", kRunSeconds);
    readNow = true;
    child.finish(kRunSeconds);
    EXPECT_EQ(child.endedBySignal(), SIGINT);
    if (!playing) {
        int unblock = open(pipePath.c_str(), O_WRONLY | O_NONBLOCK);  // lets a reader still waiting in open go
        if (unblock >= 0) close(unblock);
    }
    reader.join();
    ASSERT_TRUE(second) << child.out << child.err;
    EXPECT_EQ(child.out, "Saving to wav '" + pipePath + "'\n" + kBanner + "aborted\naborted\n");
    expectCompletePrefix(test::parseWav(received));
    EXPECT_TRUE(std::filesystem::is_fifo(pipePath));
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"pipe.wav"});
}

TEST(Tickplay, PipeClosedByItsReaderIsAFailedWrite) {
    test::TempDir dir;
    std::string pipePath = dir.file("pipe.wav");
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    test::ChildProcess child(tickplay(dir, {pipePath}));
    std::thread reader([&] {
        int fd = open(pipePath.c_str(), O_RDONLY);
        char start[16];
        if (fd < 0) return;
        ssize_t got = read(fd, start, sizeof start);  // a few bytes, then the reader goes away
        (void)got;
        close(fd);
    });
    EXPECT_EQ(child.finish(kRunSeconds), 1);
    if (child.timedOut) {
        int unblock = open(pipePath.c_str(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0) close(unblock);
    }
    reader.join();
    EXPECT_EQ(child.out, "Saving to wav '" + pipePath + "'\n" + kBanner + ":-(\n");
    EXPECT_NE(child.err.find("Broken pipe"), std::string::npos) << child.err;
    // Every block played is still in w.tmp, and the message says so.
    EXPECT_NE(child.err.find("kept in " + dir.file("w.tmp")), std::string::npos) << child.err;
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"pipe.wav", "w.tmp"}));
}

// Each failure prints ":-(" (and one line of reason on standard error), exits with 1 and
// leaves every file as it was (the kinds of WAV path are tried in output_paths_test): no WAV under the path, no w.tmp of ours, no partial file. A
// failure after playback to write the WAV keeps w.tmp, whose place and length the reason gives.
struct FailureCase {
    const char* name;
    std::function<void(const test::TempDir&)> setUp;
    std::vector<std::string> args;
    long long fileSizeBlocks;  // file size limit in blocks of the capture (plus 20 bytes); 0: none, -1: the whole song
    bool bannerShown;          // the failure comes after playback
    std::vector<std::string> filesAfter;
    std::vector<std::pair<std::string, std::string>> contentsAfter;
    const char* reason;  // a part of the reason line; {dir} stands for the directory it ran in
};

const std::string kPreciousWav = std::string("RIFF\0\0\0\0WAVE", 12) + "precious";
void precious(const test::TempDir& dir) { test::writeWholeFile(dir.file("out.wav"), kPreciousWav); }

// Listing the tests builds this table: nothing here may render the song (hence -1 for its length).
std::vector<FailureCase> failureCases() {
    return {
        {"ExistingTempFileIsKept",
         [](const test::TempDir& d) { test::writeWholeFile(d.file("w.tmp"), "mine"); },
         {"out.wav"},
         0,
         false,
         {"w.tmp"},
         {{"w.tmp", "mine"}},
         "{dir}/w.tmp already exists: it was left by another capture, and can be removed when no tickplay is running "
         "in {dir}"},
        {"WavPathNamesTheTempFile", nullptr, {"w.tmp"}, 0, false, {}, {}, "names the capture file"},
        {"WavPathNamesTheTempFileAnotherWay", nullptr, {"./w.tmp"}, 0, false, {}, {}, "names the capture file"},
        {"WavPathIsEmpty", nullptr, {""}, 0, false, {}, {}, "empty"},
        {"DiskFullWhileCapturing",
         precious,
         {"out.wav"},
         5,
         true,
         {"out.wav"},
         {{"out.wav", kPreciousWav}},
         "cannot write w.tmp"},
        {"DiskFullWhileAssembling",
         precious,
         {"out.wav"},
         -1,
         true,
         {"out.wav", "w.tmp"},
         {{"out.wav", kPreciousWav}},
         "is kept in {dir}/w.tmp"},
    };
}

class TickplayFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TickplayFailure, SaysSoExitsWithOneAndLosesNothing) {
    const FailureCase& c = GetParam();
    test::TempDir dir;
    if (c.setUp) c.setUp(dir);
    test::ProcessOptions options = tickplay(dir, c.args);
    const long long limitBlocks = c.fileSizeBlocks < 0 ? (long long)songBlocks() : c.fileSizeBlocks;
    if (limitBlocks > 0) options.fileSizeLimit = limitBlocks * kBlockBytes + 20;
    test::ProcessResult run = test::runProcess(options, kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    std::string saving = "Saving to wav '" + c.args[0] + "'\n";
    EXPECT_EQ(run.out, saving + (c.bannerShown ? kBanner : "") + ":-(\n");
    EXPECT_EQ(run.err.rfind("tickplay: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    std::string reason = c.reason;
    for (size_t at; (at = reason.find("{dir}")) != std::string::npos;) reason.replace(at, 5, dir.path());
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_EQ(filesIn(dir), c.filesAfter);
    for (const auto& [name, content] : c.contentsAfter) {
        std::string found;
        ASSERT_TRUE(test::readWholeFile(dir.file(name), &found)) << name;
        EXPECT_EQ(found, content) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, TickplayFailure, ::testing::ValuesIn(failureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(Tickplay, UnknownOutputIsAFailure) {
    test::TempDir dir;
    test::ProcessResult run = test::runProcess(tickplay(dir, {}, "speakers"), kRunSeconds);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, ":-(\n");
    EXPECT_NE(run.err.find("speakers"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tickplay
