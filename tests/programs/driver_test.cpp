// The playback loop against a scripted device: the order of renders, queueing, releases and
// waits, and when the loop stops.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/quiet_devices.h"
#include "audio/system_event.h"
#include "engine/mixer/gain.h"
#include "engine/module/song.h"
#include "player/driver.h"
#include "player/wav_capture.h"
#include "support/temp_dir.h"

namespace tickplay {
namespace {

// Counts every allocation of the test program, so a test can see that the loop makes none.
std::atomic<long> allocations{0};

}  // namespace
}  // namespace tickplay

// The replacement pair below is a matched pair of malloc and free; GCC cannot tell.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    tickplay::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace tickplay {
namespace {

using audio::BufferHeader;
using audio::ReleaseResult;

// One log shared by the scripted device, the scripted event and the fake renderer:
// "R<n>" block n rendered, "P<k>"/"W<k>" header k prepared/queued, "U<k>+"/"U<k>-" header k
// released free/still playing, "wait" a wait that blocked until the device finished a buffer,
// "wait*" a wait that returned at once (event already set), "E" event reset, "X" device reset,
// "C" device closed.
struct Script {
    std::vector<std::string> log;
    int songEndsInBlock = 0;  // the render of this block (1-based) raises songEnded; 0 never
    int songEndsEvery = 0;    // the render of every block that is a multiple of this raises it; 0 never
    int abortInBlock = 0;     // the render of this block raises the stop flag; 0 never
    int abortInWait = 0;      // this blocking wait (1-based) raises the stop flag; 0 never
    bool eventSetAtStart = false;
    int blocksRendered = 0;
    int blockingWaits = 0;
    std::atomic<bool> abortRequested{false};
    Song* song = nullptr;
};

Script* script = nullptr;  // the fake renderer's way to the script

// A log entry: a tag, a number and an optional mark ("U3-").
std::string entry(char tag, long number, char mark = 0) {
    char text[24];
    std::snprintf(text, sizeof text, "%c%ld%c", tag, number, mark);
    return text;
}

class ScriptedDevice;

class ScriptedEvent final : public audio::CompletionEvent {
public:
    void set() override { set_ = true; }
    void reset() override {
        set_ = false;
        script->log.push_back("E");
    }
    void wait() override;
    ScriptedDevice* device = nullptr;

private:
    bool set_ = false;
    friend class ScriptedDevice;
};

// Plays nothing by itself: a queued buffer finishes only when a wait blocks (the device then
// finishes the oldest one and sets the event) or on reset.
class ScriptedDevice final : public audio::OutputDevice {
public:
    explicit ScriptedDevice(BufferHeader* first) : first_(first) {}
    Error open(const audio::PcmFormat&, audio::CompletionEvent* event) override {
        event_ = static_cast<ScriptedEvent*>(event);
        return {};
    }
    void prepare(BufferHeader* header) override { script->log.push_back(entry('P', index(header))); }
    void write(BufferHeader* header) override {
        script->log.push_back(entry('W', index(header)));
        playing_.push_back(header);
    }
    ReleaseResult release(BufferHeader* header) override {
        for (BufferHeader* queued : playing_) {
            if (queued == header) {
                script->log.push_back(entry('U', index(header), '-'));
                return ReleaseResult::StillPlaying;
            }
        }
        script->log.push_back(entry('U', index(header), '+'));
        return ReleaseResult::Free;
    }
    void reset() override {
        script->log.push_back("X");
        playing_.clear();
        event_->set_ = true;
    }
    void close() override { script->log.push_back("C"); }

    void finishOldest() {
        if (!playing_.empty()) playing_.pop_front();
        event_->set_ = true;
    }

private:
    long index(BufferHeader* header) const { return static_cast<long>(header - first_); }
    BufferHeader* first_;
    ScriptedEvent* event_ = nullptr;
    std::deque<BufferHeader*> playing_;
};

void ScriptedEvent::wait() {
    if (set_) {
        script->log.push_back("wait*");
        return;
    }
    script->log.push_back("wait");
    ++script->blockingWaits;
    if (script->blockingWaits == script->abortInWait) script->abortRequested = true;
    device->finishOldest();
}

void fakeRender(Song* song, uint8_t block[kBlockBytes]) {
    ++script->blocksRendered;
    std::memset(block, 0, kBlockBytes);
    std::memcpy(block, &script->blocksRendered, sizeof script->blocksRendered);
    script->log.push_back(entry('R', script->blocksRendered - 1));
    if (script->blocksRendered == script->songEndsInBlock) song->songEnded = 1;
    if (script->songEndsEvery != 0 && script->blocksRendered % script->songEndsEvery == 0) song->songEnded = 1;
    if (script->blocksRendered == script->abortInBlock) script->abortRequested = true;
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        song_ = std::make_unique<Song>();
        script_.song = song_.get();
        script = &script_;
        setUpRing(&ring_);
        event_.device = &device_;
        device_.open(audio::PcmFormat{}, &event_);
        if (script_.eventSetAtStart) event_.set();
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override { script = nullptr; }

    Playback playback(Capture* capture = nullptr) {
        return {song_.get(), fakeRender, &device_, &event_, capture, &script_.abortRequested};
    }

    // Runs the loop and the stop that follows it, as the program does.
    StopReason play(Capture* capture = nullptr) {
        Playback p = playback(capture);
        if (script_.eventSetAtStart) event_.set();
        StopReason reason = runPlayback(p, &ring_);
        script_.log.push_back("stop");
        haltOutput(p, reason);
        reclaimRing(p, &ring_, reason);
        device_.close();
        return reason;
    }

    // The log entries from the first one equal to `from` on.
    std::vector<std::string> logFrom(const std::string& from) const {
        auto at = std::find(script_.log.begin(), script_.log.end(), from);
        return {at, script_.log.end()};
    }

    test::TempDir dir_;
    std::unique_ptr<Song> song_;
    Script script_;
    OutputRing ring_;
    ScriptedEvent event_;
    ScriptedDevice device_{ring_.headers};
};

TEST_F(DriverTest, PrefillQueuesSevenBlocksBeforeTheFirstRelease) {
    script_.songEndsInBlock = 12;
    play();
    std::vector<std::string> start(script_.log.begin(), script_.log.begin() + 25);
    std::vector<std::string> expected;
    for (int k = 0; k < 8; ++k) {
        for (char step : {'R', 'P', 'W'}) expected.push_back(entry(step, k));
    }
    expected.push_back("U0-");
    EXPECT_EQ(start, expected);
}

TEST_F(DriverTest, ReleaseIsTriedBeforeEveryWaitAndTheOldestBufferIsNext) {
    script_.songEndsInBlock = 30;
    play();
    const std::vector<std::string>& log = script_.log;
    auto stop = std::find(log.begin(), log.end(), "stop");
    int turns = 0;
    for (auto at = log.begin(); at != stop; ++at) {
        if (*at == "wait" || *at == "wait*") {
            ASSERT_NE(at, log.begin());
            EXPECT_EQ((at - 1)->back(), '-') << "a wait not preceded by a release: " << (at - 1) - log.begin();
        }
        // Each turn queues header k and then releases header k + 1, the oldest in the ring.
        if ((*at)[0] == 'W' && at - log.begin() > 21) {
            int k = std::stoi(at->substr(1));
            ASSERT_NE(at + 1, stop);
            EXPECT_EQ(*(at + 1), entry('U', (k + 1) & 7, '-'));
            ++turns;
        }
    }
    EXPECT_EQ(turns, 30 - kPrefillBlocks);
}

TEST_F(DriverTest, EventAlreadySetOnlyCausesExtraReleaseAttempts) {
    script_.eventSetAtStart = true;
    script_.songEndsInBlock = 9;
    play();
    std::vector<std::string> firstTurn = logFrom("W7");
    firstTurn.resize(8);
    // The early wake-up costs one more release; the loop still waits for buffer 0 itself, and
    // renders nothing before it is free.
    EXPECT_EQ(firstTurn, (std::vector<std::string>{"W7", "U0-", "wait*", "E", "U0-", "wait", "E", "U0+"}));
}

struct StopCase {
    const char* name;
    int songEndsInBlock;
    int abortInBlock;
    int abortInWait;
    uint32_t captureLimitBlocks;  // 0: the real limit
    int expectedBlocks;
    StopReason expectedReason;
};

const StopCase kStopCases[] = {
    {"SongEndsInThePrefill", 3, 0, 0, 0, 8, StopReason::SongEnded},
    {"SongEndsInTheEighthBlock", 8, 0, 0, 0, 8, StopReason::SongEnded},
    {"SongEndsLater", 20, 0, 0, 0, 20, StopReason::SongEnded},
    {"StopDuringThePrefill", 0, 2, 0, 0, 8, StopReason::UserStop},
    {"StopDuringAWait", 0, 0, 5, 0, 12, StopReason::UserStop},
    {"StopAndSongEndInTheSameTurn", 12, 0, 5, 0, 12, StopReason::UserStop},
    {"CaptureFillsTheHeaderSizes", 0, 0, 0, 10, 10, StopReason::CaptureFull},
    {"ShortestCaptureLimit", 0, 0, 0, 8, 8, StopReason::CaptureFull},
};

class DriverStopTest : public DriverTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(DriverStopTest, StopsAfterTheWaitWithTheLastBlockQueuedAndCaptured) {
    const StopCase& c = GetParam();
    script_.songEndsInBlock = c.songEndsInBlock;
    script_.abortInBlock = c.abortInBlock;
    script_.abortInWait = c.abortInWait;
    Capture capture;
    ASSERT_TRUE(startCapture(&capture, "out.wav")) << capture.error.message;
    if (c.captureLimitBlocks != 0) capture.limitBytes = c.captureLimitBlocks * kBlockBytes;

    EXPECT_EQ(play(&capture), c.expectedReason);
    EXPECT_EQ(script_.blocksRendered, c.expectedBlocks);
    EXPECT_EQ(capture.capturedBytes, uint32_t(c.expectedBlocks) * kBlockBytes);

    // The stop comes right after a wait (or the release that made it unnecessary) and the
    // event reset, and the last block rendered was queued.
    std::vector<std::string> log = script_.log;
    auto stop = std::find(log.begin(), log.end(), "stop");
    ASSERT_NE(stop, log.end());
    EXPECT_EQ(*(stop - 1), "E");
    EXPECT_EQ((stop - 2)->back(), '+');
    std::string last = entry('R', c.expectedBlocks - 1);
    auto rendered = std::find(log.begin(), stop, last);
    ASSERT_NE(rendered, stop);
    EXPECT_EQ((rendered + 2)->front(), 'W');

    // Everything rendered is in the capture, in order.
    ASSERT_TRUE(finishCapture(&capture)) << capture.error.message;
    std::string wav;
    ASSERT_TRUE(test::readWholeFile("out.wav", &wav));
    ASSERT_EQ(wav.size(), kWavHeaderBytes + size_t(c.expectedBlocks) * kBlockBytes);
    for (int block = 0; block < c.expectedBlocks; ++block) {
        int number;
        std::memcpy(&number, wav.data() + kWavHeaderBytes + size_t(block) * kBlockBytes, sizeof number);
        EXPECT_EQ(number, block + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverStopTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& each) { return each.param.name; });

TEST_F(DriverTest, SongEndPlaysTheQueuedBlocksOutBeforeClosing) {
    script_.songEndsInBlock = 15;
    EXPECT_EQ(play(), StopReason::SongEnded);
    std::vector<std::string> ending = logFrom("stop");
    EXPECT_EQ(std::count(ending.begin(), ending.end(), "X"), 0) << "no reset at the song's end";
    // The seven buffers still queued each come back only after the device finished them.
    EXPECT_EQ(std::count(ending.begin(), ending.end(), "wait"), 7);
    EXPECT_EQ(ending.back(), "C");
    for (int k = 0; k < kRingBuffers; ++k) {
        std::string free = entry('U', k, '+');
        EXPECT_NE(std::find(ending.begin(), ending.end(), free), ending.end()) << free;
    }
}

TEST_F(DriverTest, UserStopResetsTheDeviceAtOnceThenReleasesEveryBuffer) {
    script_.abortInWait = 3;
    EXPECT_EQ(play(), StopReason::UserStop);
    std::vector<std::string> ending = logFrom("stop");
    ASSERT_GE(ending.size(), 2u);
    EXPECT_EQ(ending[1], "X");
    EXPECT_EQ(std::count(ending.begin(), ending.end(), "wait"), 0);
    EXPECT_EQ(ending.back(), "C");
    EXPECT_EQ(std::count_if(ending.begin(), ending.end(), [](const std::string& e) { return e.back() == '+'; }),
              kRingBuffers);
}

TEST_F(DriverTest, StopDuringThePlayOutStopsAtOnce) {
    script_.songEndsInBlock = 10;
    Playback p = playback();
    StopReason reason = runPlayback(p, &ring_);
    EXPECT_EQ(reason, StopReason::SongEnded);
    haltOutput(p, reason);
    script_.abortInWait = script_.blockingWaits + 2;
    script_.log.push_back("stop");
    reclaimRing(p, &ring_, reason);
    std::vector<std::string> ending = logFrom("stop");
    EXPECT_EQ(std::count(ending.begin(), ending.end(), "wait"), 2);
    EXPECT_EQ(std::count(ending.begin(), ending.end(), "X"), 1);
}

TEST_F(DriverTest, FailedCaptureWriteStopsPlaybackAtOnceAndLosesTheCapture) {
    Capture capture;
    ASSERT_TRUE(startCapture(&capture, "out.wav")) << capture.error.message;
    ::close(capture.tempFile);
    capture.tempFile = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(capture.tempFile, 0);
    script_.songEndsInBlock = 100;
    EXPECT_EQ(play(&capture), StopReason::CaptureFailed);
    EXPECT_EQ(script_.blocksRendered, 8);
    EXPECT_NE(std::string(capture.error.message).find("w.tmp"), std::string::npos) << capture.error.message;
    EXPECT_FALSE(finishCapture(&capture));
    EXPECT_FALSE(test::fileExists("out.wav"));
    EXPECT_FALSE(test::fileExists("w.tmp"));
}

// A watcher that works the keys' controls at a given block heard.
class ControlWatcher final : public PlaybackWatcher {
public:
    explicit ControlWatcher(PlaybackControl* control) : control_(control) {}
    void rendered(int, const Song&) override {}
    void heard(int) override {
        ++heard_;
        if (heard_ == loopOffAt) control_->looping = false;
        if (heard_ == leaveAt) control_->leaveTrack = true;
    }
    int loopOffAt = 0;  // the loop key lets go in the call for this block heard (1-based); 0 never
    int leaveAt = 0;    // a track key comes then

private:
    PlaybackControl* control_;
    int heard_ = 0;
};

struct LoopKeyCase {
    const char* name;
    uint32_t loops;
    int loopOffAt;  // in the heard call for this block; 0: never
    int expectedBlocks;
};

// The song ends every 10 blocks. Looping holds it on; let go, it ends at its next end, or at
// the loops-th when that is later.
// The heard call for block n comes after block 7 + n is rendered.
const LoopKeyCase kLoopKeyCases[] = {
    {"LetGoBeforeTheFirstEnd", 1, 2, 10},  // after block 9: the end in block 10 ends it
    {"LetGoAfterThreeEnds", 1, 25, 40},    // after block 32: the next end is in block 40
    {"LoopsOfThreeStillCount", 3, 5, 30},  // after block 12: the third end ends it
    {"UntilStoppedThenLetGo", 0, 35, 50},  // loops 0, the key on from the start; after block 42
};

class DriverLoopKeyTest : public DriverTest, public ::testing::WithParamInterface<LoopKeyCase> {};

TEST_P(DriverLoopKeyTest, TheLoopKeyHoldsTheSongOnAndLetsItEndAtItsNextEnd) {
    const LoopKeyCase& c = GetParam();
    script_.songEndsEvery = 10;
    PlaybackControl control;
    control.looping = true;
    ControlWatcher watcher(&control);
    watcher.loopOffAt = c.loopOffAt;
    Playback p = playback();
    p.loops = c.loops;
    p.control = &control;
    p.watcher = &watcher;
    EXPECT_EQ(runPlayback(p, &ring_), StopReason::SongEnded);
    EXPECT_EQ(script_.blocksRendered, c.expectedBlocks);
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverLoopKeyTest, ::testing::ValuesIn(kLoopKeyCases),
                         [](const ::testing::TestParamInfo<LoopKeyCase>& each) { return each.param.name; });

TEST_F(DriverTest, ATrackKeyEndsTheRunAndTheQueuedBlocksPlayOut) {
    script_.songEndsInBlock = 100;
    PlaybackControl control;
    ControlWatcher watcher(&control);
    watcher.leaveAt = 4;
    Playback p = playback();
    p.control = &control;
    p.watcher = &watcher;
    const StopReason reason = runPlayback(p, &ring_);
    EXPECT_EQ(reason, StopReason::TrackKey);
    EXPECT_EQ(script_.blocksRendered, kPrefillBlocks + 4);
    EXPECT_FALSE(stopsAtOnce(reason));
}

TEST_F(DriverTest, AfterASeekTheEndsAreCountedOnFromWhereItWent) {
    // The song ends every 10 blocks, played three times. In the watcher's call after block 9 a
    // seek goes 30 blocks into the song, two ends behind it: the end in the next block is the third.
    script_.songEndsEvery = 10;
    PlaybackControl control;
    class Seeker final : public PlaybackWatcher {
    public:
        explicit Seeker(PlaybackControl* c) : control_(c) {}
        void rendered(int, const Song&) override {}
        void heard(int) override {
            if (++heard_ != 2) return;
            SongEndCount skipped(2);
            Song song{};
            for (int block = 1; block <= 30; ++block) {
                song.songEnded = block % 20 == 0 || block == 5 ? 1 : 0;  // ends in blocks 5 and 20
                skipped.afterBlock(&song);
            }
            control_->seekEnds = skipped;
            control_->seeked = true;
        }

    private:
        PlaybackControl* control_;
        int heard_ = 0;
    } seeker(&control);
    Playback p = playback();
    p.loops = 3;
    p.control = &control;
    p.watcher = &seeker;
    EXPECT_EQ(runPlayback(p, &ring_), StopReason::SongEnded);
    EXPECT_EQ(script_.blocksRendered, 10);  // the block after the seek holds the third end
    EXPECT_FALSE(control.seeked);
}

TEST_F(DriverTest, TheGainIsInTheCaptureAndZeroDecibelsChangesNothing) {
    for (int db : {0, 6, -30}) {
        script_.blocksRendered = 0;
        script_.songEndsInBlock = 12;
        setUpRing(&ring_);
        Capture capture;
        ASSERT_TRUE(startCapture(&capture, "out.wav")) << capture.error.message;
        PlaybackControl control;
        control.gainDb = db;
        Playback p = playback(&capture);
        p.control = &control;
        ASSERT_EQ(runPlayback(p, &ring_), StopReason::SongEnded);
        haltOutput(p, StopReason::SongEnded);
        reclaimRing(p, &ring_, StopReason::SongEnded);
        ASSERT_TRUE(finishCapture(&capture)) << capture.error.message;
        std::string wav;
        ASSERT_TRUE(test::readWholeFile("out.wav", &wav));
        ASSERT_EQ(wav.size(), kWavHeaderBytes + 12u * kBlockBytes);
        // The fake renderer's first sample of block n is n; its others are 0 but the second,
        // which holds the number's high half (0).
        for (int block = 0; block < 12; ++block) {
            int16_t first;
            std::memcpy(&first, wav.data() + kWavHeaderBytes + size_t(block) * kBlockBytes, sizeof first);
            EXPECT_EQ(first, applyGainToSample(static_cast<int16_t>(block + 1), gainFactor(db))) << db << " dB";
        }
        std::remove("out.wav");
    }
}

// The loop on the real fast and silent devices, with a capture: no allocation, every block in
// order, and every buffer back before the close.
class DriverOnDevices : public ::testing::TestWithParam<const char*> {};

TEST_P(DriverOnDevices, LoopAllocatesNothingAndCapturesEveryBlock) {
    test::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    auto song = std::make_unique<Song>();
    Script s;
    s.songEndsInBlock = 40;
    s.song = song.get();
    script = &s;
    static OutputRing ring;
    setUpRing(&ring);
    audio::SystemEvent event;
    audio::OutputDevice* device = audio::findOutput(GetParam())->device();
    ASSERT_EQ(device->open(audio::PcmFormat{1, 2, 44100, 176400, 4, 16}, &event).message, "");
    Capture capture;
    ASSERT_TRUE(startCapture(&capture, "out.wav")) << capture.error.message;
    s.log.reserve(1000);
    Playback p = {song.get(), fakeRender, device, &event, &capture, &s.abortRequested};

    long probe = allocations.load();
    ::operator delete(::operator new(8));  // a direct call, which the compiler may not leave out
    ASSERT_GT(allocations.load(), probe) << "the counting operator new is not in use";
    long before = allocations.load();
    StopReason reason = runPlayback(p, &ring);
    long during = allocations.load() - before;
    haltOutput(p, reason);
    reclaimRing(p, &ring, reason);
    device->close();
    script = nullptr;

    EXPECT_EQ(reason, StopReason::SongEnded);
    EXPECT_EQ(during, 0) << "allocations in the playback loop (the fake renderer's log is reserved)";
    for (const BufferHeader& header : ring.headers) EXPECT_NE(header.state.load(), audio::kBufferQueued);
    ASSERT_TRUE(finishCapture(&capture)) << capture.error.message;
    std::string wav;
    ASSERT_TRUE(test::readWholeFile("out.wav", &wav));
    ASSERT_EQ(wav.size(), kWavHeaderBytes + 40u * kBlockBytes);
}

INSTANTIATE_TEST_SUITE_P(Devices, DriverOnDevices, ::testing::Values("fast", "silent"),
                         [](const ::testing::TestParamInfo<const char*>& each) {
                             return std::string(each.param) == "fast" ? "Fast" : "Silent";
                         });

}  // namespace
}  // namespace tickplay
