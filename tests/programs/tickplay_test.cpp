// The tickplay program end to end: the capture of the carried song, the stop signals, and the
// failures that must lose nothing. Every run is bounded: a program that outlives its time limit
// is killed and the test fails.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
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
                         [](const ::testing::TestParamInfo<SignalCase>& each) { return each.param.name; });

// A module named that is a pipe: the player waits for its writer and its data, and every stop
// signal ends that wait, with nothing created. Here a writer holds the pipe open without
// writing (so the wait is surely under way once it can open), and ends after the player.
class TickplayModulePipeWait : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TickplayModulePipeWait, EveryStopSignalEndsTheWait) {
    const SignalCase& c = GetParam();
    test::TempDir dir;
    const std::string pipe = dir.file("tune.hvl");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    test::ChildProcess child(tickplay(dir, {"tune.hvl", "out.wav"}));
    int writer = -1;  // opens once the player reads the pipe
    for (int tries = 0; tries < 3000 && writer < 0; ++tries) {
        writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(writer, 0) << "the player never opened the pipe";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // well inside the wait for data
    child.sendSignal(c.signalNumber);
    child.finish(10);
    close(writer);
    ASSERT_FALSE(child.timedOut) << "the stop signal did not end the wait";
    EXPECT_EQ(child.endedBySignal(), c.signalNumber);
    EXPECT_EQ(child.out, c.message);
    EXPECT_EQ(child.err, "");
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"tune.hvl"});
}

INSTANTIATE_TEST_SUITE_P(Signals, TickplayModulePipeWait, ::testing::ValuesIn(kSignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& each) { return each.param.name; });

// A pipe that has no writer at all is waited for the same way; a stop ends the wait.
TEST(TickplayModulePipe, WithoutAWriterTheWaitEndsOnAStop) {
    test::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("tune.hvl").c_str(), 0600), 0);
    test::ChildProcess child(tickplay(dir, {"tune.hvl", "out.wav"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.sendSignal(SIGTERM);
    child.finish(10);
    ASSERT_FALSE(child.timedOut) << "SIGTERM did not end the wait for a writer";
    EXPECT_EQ(child.endedBySignal(), SIGTERM);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"tune.hvl"});
}

// ... and one whose writer comes late is played: the image is read once it is there.
TEST(TickplayModulePipe, IsPlayedOnceItsWriterHasWritten) {
    test::TempDir dir;
    const std::string pipe = dir.file("tune.hvl");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    test::ChildProcess child(tickplay(dir, {"tune.hvl", "out.wav"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(test::writeWholeFile(pipe, std::string(reinterpret_cast<const char*>(kSongImage), kSongImageLength)));
    EXPECT_EQ(child.finish(kRunSeconds), 0) << child.err;
    test::WavFile wav = test::readWav(dir.file("out.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    EXPECT_TRUE(wav.samples == referenceCapture());
}

// A fatal signal (the CPU-time limit, a user signal, an alarm) asks for nothing to be
// finished: the player ends by it at once, and removes w.tmp and the WAV's temporary file
// first; an older WAV at the path is left as it was.
struct FatalCase {
    const char* name;
    int signalNumber;
};

const FatalCase kFatalCases[] = {
    {"CpuTimeLimit", SIGXCPU}, {"UserSignal1", SIGUSR1},    {"UserSignal2", SIGUSR2},
    {"Alarm", SIGALRM},        {"VirtualAlarm", SIGVTALRM}, {"ProfilingAlarm", SIGPROF},
};

class TickplayFatalSignal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(TickplayFatalSignal, EndsByItLeavingNoTemporaryFile) {
    const FatalCase& c = GetParam();
    test::TempDir dir;
    const std::string older = std::string("RIFF\0\0\0\0WAVE", 12) + "an older capture";
    ASSERT_TRUE(test::writeWholeFile(dir.file("out.wav"), older));
    test::ChildProcess child(tickplay(dir, {"out.wav"}, "silent"));
    ASSERT_TRUE(child.waitForOutput(kBanner, kRunSeconds)) << child.out << child.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child.sendSignal(c.signalNumber);
    EXPECT_EQ(child.finish(kRunSeconds), -1);
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(child.endedBySignal(), c.signalNumber);
    EXPECT_EQ(child.out, "Saving to wav 'out.wav'\n" + kBanner);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"out.wav"}) << "a temporary file was left";
    std::string kept;
    ASSERT_TRUE(test::readWholeFile(dir.file("out.wav"), &kept));
    EXPECT_EQ(kept, older);
}

INSTANTIATE_TEST_SUITE_P(Signals, TickplayFatalSignal, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase>& each) { return each.param.name; });

// A WAV on standard output carries nothing but the WAV: the player's messages (the capture
// line, the banner, --info, "aborted", a failure) go to standard error then.
struct StandardOutputCase {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // all of standard error ({banner} stands for the banner)
};

const StandardOutputCase kStandardOutputCases[] = {
    {"DevStdout", {"/dev/stdout"}, "Saving to wav '/dev/stdout'\n{banner}"},
    {"ProcSelfFd", {"/proc/self/fd/1"}, "Saving to wav '/proc/self/fd/1'\n{banner}"},
    {"WithInfo", {"-i", "-w", "/dev/stdout"}, "Saving to wav '/dev/stdout'\n{banner}title: "},
};

class TickplayWavOnStandardOutput : public ::testing::TestWithParam<StandardOutputCase> {};

TEST_P(TickplayWavOnStandardOutput, CarriesNoText) {
    const StandardOutputCase& c = GetParam();
    test::TempDir dir;
    test::ProcessResult run = test::runProcess(tickplay(dir, c.args), kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    test::WavFile wav = test::parseWav(run.out);
    ASSERT_TRUE(wav.valid) << wav.problem << ": standard output begins " << run.out.substr(0, 40);
    EXPECT_TRUE(wav.samples == referenceCapture());
    std::string err = c.err;
    err.replace(err.find("{banner}"), 8, kBanner);
    EXPECT_EQ(run.err.rfind(err, 0), 0u) << run.err;
    EXPECT_TRUE(filesIn(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, TickplayWavOnStandardOutput, ::testing::ValuesIn(kStandardOutputCases),
                         [](const ::testing::TestParamInfo<StandardOutputCase>& each) { return each.param.name; });

// A terminal named as the WAV path is refused before anything plays, as tickplay-render
// refuses one: sound data is never written to a terminal.
TEST(Tickplay, TerminalAsTheWavIsRefused) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    test::TempDir dir;
    test::ProcessResult run = test::runProcess(tickplay(dir, {terminal}), kRunSeconds);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Saving to wav '" + terminal + "'\n:-(\n");
    EXPECT_NE(run.err.find("is a terminal; sound data is not written there"), std::string::npos) << run.err;
    // Nothing to read on the master (once the player closed the terminal, a read fails with EIO).
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char byte = 0;
    EXPECT_LE(read(master, &byte, 1), 0) << "something was written to the terminal";
    close(master);
    EXPECT_TRUE(filesIn(dir).empty());
}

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

// A WAV pipe whose reader never reads: the last write waits, and a stop request ends that wait
// once the reader has taken nothing for a second. The recording stays in w.tmp, and the program
// ends by the signal; nothing holds it until a SIGKILL.
TEST(Tickplay, StopEndsAWriteIntoAPipeNobodyReads) {
    test::TempDir dir;
    std::string pipePath = dir.file("pipe.wav");
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread reader([&] {  // opens the pipe, so the program may write, and never reads
        int fd = open(pipePath.c_str(), O_RDONLY);
        while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fd >= 0) close(fd);
    });
    test::ChildProcess child(tickplay(dir, {pipePath}, "fast"));
    const bool playing = child.waitForOutput(kBanner, kRunSeconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the song is played; the WAV waits
    child.sendSignal(SIGINT);
    const auto stopped = std::chrono::steady_clock::now();
    child.finish(kRunSeconds);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    done = true;
    if (!playing) {
        int unblock = open(pipePath.c_str(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0) close(unblock);
    }
    reader.join();
    ASSERT_TRUE(playing) << child.out << child.err;
    EXPECT_FALSE(child.timedOut) << "the stop did not end the write";
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(child.endedBySignal(), SIGINT);
    EXPECT_NE(child.err.find("stopped while the pipe's reader took nothing"), std::string::npos) << child.err;
    EXPECT_NE(child.err.find("w.tmp"), std::string::npos) << child.err;
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"pipe.wav", "w.tmp"}));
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
// leaves every file as it was (the kinds of WAV path are tried in output_paths_test): no WAV
// under the path, no partial file. A failure to write, while playing or after, keeps in w.tmp
// the whole blocks recorded, whose place and length the reason gives.
struct FailureCase {
    const char* name;
    std::function<void(const test::TempDir&)> setUp;
    std::vector<std::string> args;
    long long fileSizeBlocks;  // file size limit in blocks of the capture (plus 20 bytes); 0: none, -1: the whole song
    bool bannerShown;          // the failure comes after playback
    std::vector<std::string> filesAfter;
    std::vector<std::pair<std::string, std::string>> contentsAfter;
    const char* reason;        // a part of the reason line; {dir} stands for the directory it ran in
    long long keptBlocks = 0;  // w.tmp holds the song's first blocks, this many (-1: all of them); 0: not looked at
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
        // What fitted is kept: the five whole blocks, not the part of the sixth.
        {"DiskFullWhileCapturing",
         precious,
         {"out.wav"},
         5,
         true,
         {"out.wav", "w.tmp"},
         {{"out.wav", kPreciousWav}},
         "cannot write w.tmp: File too large; the recording (0:00.1, raw 44100 Hz 16-bit stereo PCM) is kept in "
         "{dir}/w.tmp",
         5},
        {"DiskFullWhileAssembling",
         precious,
         {"out.wav"},
         -1,
         true,
         {"out.wav", "w.tmp"},
         {{"out.wav", kPreciousWav}},
         "is kept in {dir}/w.tmp",
         -1},
    };
}

class TickplayFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TickplayFailure, SaysSoExitsWithOneAndLosesNothing) {
    const FailureCase& c = GetParam();
    test::TempDir dir;
    if (c.setUp) c.setUp(dir);
    test::ProcessOptions options = tickplay(dir, c.args);
    const long long limitBlocks = c.fileSizeBlocks < 0 ? static_cast<long long>(songBlocks()) : c.fileSizeBlocks;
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
    if (c.keptBlocks != 0) {
        std::string kept;
        ASSERT_TRUE(test::readWholeFile(dir.file("w.tmp"), &kept));
        const size_t blocks = c.keptBlocks < 0 ? songBlocks() : size_t(c.keptBlocks);
        EXPECT_EQ(kept.size(), blocks * kBlockBytes);
        EXPECT_TRUE(kept == referenceCapture().substr(0, blocks * kBlockBytes)) << "w.tmp is not the song's start";
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, TickplayFailure, ::testing::ValuesIn(failureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& each) { return each.param.name; });

// In a directory the user may not write, the capture cannot create w.tmp: the reason is the
// system's for that (not an error of a later call that looked at the path).
TEST(Tickplay, TempFileThatCannotBeCreatedSaysWhy) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("locked"));
    std::filesystem::create_directory(dir.file("open"));
    chmod(dir.path().c_str(), 0755);
    chmod(dir.file("locked").c_str(), 0555);
    chmod(dir.file("open").c_str(), 0777);
    test::ProcessOptions options = tickplay(dir, {dir.file("open/out.wav")});
    options.args.insert(options.args.begin(),
                        {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    options.workingDirectory = dir.file("locked");
    test::ProcessResult run = test::runProcess(options, kRunSeconds);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tickplay: cannot create " + dir.file("locked/w.tmp") + ": Permission denied\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("open")));
}

TEST(Tickplay, UnknownOutputIsAFailure) {
    test::TempDir dir;
    test::ProcessResult run = test::runProcess(tickplay(dir, {}, "speakers"), kRunSeconds);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, ":-(\n");
    EXPECT_NE(run.err.find("speakers"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tickplay
