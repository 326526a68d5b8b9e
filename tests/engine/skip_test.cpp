// Skipping through a song (engine/mixer/skip.h) leaves it exactly as rendering does: the closed
// form of the read positions against the mixer's own runs, the whole Song field by field after
// N skipped blocks against N rendered ones (every reference vector and the carried song, on
// every mixing path, a few hundred N each), the put-off ring copy, the counted length against
// the rendered one for every subsong, and the first visits of the positions.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "data/song_image.h"
#include "engine/mixer/block.h"
#include "engine/mixer/mix_path.h"
#include "engine/mixer/mix_voice.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/skip.h"
#include "engine/module/song.h"
#include "engine/module/subsong.h"
#include "engine/replay/song_end.h"
#include "engine/waves/wave_bank.h"
#include "support/files.h"
#include "support/song_state.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay {
namespace {

const std::string kVectorDir = std::string(TICKPLAY_TEST_DATA_DIR) + "/vectors/";
constexpr size_t kBlockListLimit = 1500;  // the reference lists stop here for songs that run longer
constexpr int kRandomCounts = 200;        // random N per image and mixing path
constexpr uint64_t kPastTheEnd = 40;      // blocks rendered beyond the listed ones

SongPtr loadImage(const std::vector<uint8_t>& image) {
    buildWaveBank();
    LoadError error = LoadError::None;
    SongPtr song(loadSong(image, kOutputRate, &error));
    EXPECT_NE(song, nullptr) << "rejected: " << loadErrorText(error);
    return song;
}

size_t referenceBlocks(const std::string& name) {
    std::vector<uint8_t> text = test::readBytes(kVectorDir + name + ".sha256");
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(SongState, FieldListsCoverTheRecords) {
    EXPECT_EQ(test::everyLayoutGap(test::channelFields(), sizeof(Channel), alignof(Channel)), "");
    EXPECT_EQ(test::everyLayoutGap(test::songFields(), sizeof(Song), alignof(Song)), "");
}

// The closed form against the mixer's own runs (nextRun, skipRun), ring modulation cutting the
// runs elsewhere: the same position after any number of frames, from stored positions up to
// one step past the loop end, steps from 1 to kLoopEnd.
TEST(SkipArithmetic, PositionAfterFramesIsWhereTheMixersRunsLeaveIt) {
    struct Case {
        uint32_t phase, step, ringPhase, ringStep, frames;
    };
    std::vector<Case> cases = {
        {0x27FFFFF, 0x10000, 0, 1, 1},   {0, 0x10000, 0, 1, 882},
        {0, kLoopEnd, 0, kLoopEnd, 882}, {kLoopEnd - 1 + kLoopEnd, kLoopEnd, 5, 3, 220},
        {0x2800000, 1, 0, 46645, 1},     {0x27FFFFF, 1, 0x27FFFFF, 1, 441},
        {0, 1539, 12345, 46645, 294},    {0x4FFFFFE, kLoopEnd, 0, 7, 1},
    };
    std::mt19937 random(20);
    for (int i = 0; i < 20000; ++i) {
        const auto step = static_cast<uint32_t>(1 + random() % kLoopEnd);
        const auto ringStep = static_cast<uint32_t>(1 + random() % kLoopEnd);
        cases.push_back({static_cast<uint32_t>(random() % (kLoopEnd + step)), step,
                         static_cast<uint32_t>(random() % (kLoopEnd + ringStep)), ringStep,
                         1 + static_cast<uint32_t>(random() % 2000)});
    }
    const int8_t loop[kLoopSamples] = {};
    for (const Case& c : cases) {
        mix::MixVoice v{};
        v.phase = c.phase;
        v.phaseStep = c.step;
        v.ringPhase = c.ringPhase;
        v.ringPhaseStep = c.ringStep;
        v.source = loop;
        v.ringSource = loop;
        for (uint32_t done = 0; done < c.frames;) {
            const uint32_t run = mix::nextRun(v, c.frames - done);
            mix::skipRun(v, run);
            done += run;
        }
        ASSERT_EQ(positionAfterFrames(c.phase, c.step, c.frames), v.phase)
            << "phase " << c.phase << " step " << c.step << " frames " << c.frames;
        ASSERT_EQ(positionAfterFrames(c.ringPhase, c.ringStep, c.frames), v.ringPhase)
            << "ring phase " << c.ringPhase << " step " << c.ringStep << " frames " << c.frames;
    }
}

// N blocks skipped against N blocks rendered, for N at random up to past the end: every field
// of the Song alike. With peak metering on (and a channel muted) the rendered peaks are the
// only difference, and the skipped ones are 0. Half the skips are made in two parts.
void expectSkipEqualsRender(const std::vector<uint8_t>& image, uint64_t blocks, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint64_t> counts;
    for (int i = 0; i < kRandomCounts; ++i) counts.push_back(1 + random() % blocks);
    counts.push_back(1);
    counts.push_back(blocks);
    std::sort(counts.begin(), counts.end());
    for (const bool metered : {false, true}) {
        SongPtr rendered = loadImage(image);
        ASSERT_NE(rendered, nullptr);
        setPeakMetering(rendered.get(), metered);
        if (metered) setChannelMuted(rendered.get(), 1, true);
        uint8_t block[kBlockBytes];
        uint64_t done = 0;
        for (const uint64_t n : counts) {
            for (; done < n; ++done) renderBlock(rendered.get(), block);
            SongPtr skipped = loadImage(image);
            ASSERT_NE(skipped, nullptr);
            setPeakMetering(skipped.get(), metered);
            if (metered) setChannelMuted(skipped.get(), 1, true);
            const uint64_t first = random() % 2 == 0 ? n : random() % n;
            skipBlocks(skipped.get(), first);
            skipBlocks(skipped.get(), n - first);
            ASSERT_TRUE(test::sameState(*rendered, *skipped, !metered))
                << n << " blocks (skipped as " << first << " + " << n - first << "), metering " << metered;
            for (const uint16_t peak : skipped->channelPeaks) ASSERT_EQ(peak, 0);
        }
    }
}

const char* const kImages[] = {"v301", "v302", "v303", "v305", "v306", "v309", "v310",
                               "v313", "v317", "v319", "v325", "v328", "v329", "v338"};

class SkipOnEveryPath : public ::testing::TestWithParam<std::tuple<const char*, const MixPath*>> {
protected:
    void SetUp() override {
        if (!std::get<1>(GetParam())->supported()) GTEST_SKIP() << "processor lacks this mixing path";
        pinMixPath(std::get<1>(GetParam()));
    }
    void TearDown() override { pinMixPath(nullptr); }
};

TEST_P(SkipOnEveryPath, StateEqualsRenderingFieldByField) {
    const std::string name = std::get<0>(GetParam());
    const uint64_t listed = std::min(referenceBlocks(name), kBlockListLimit);
    ASSERT_GT(listed, 0u);
    expectSkipEqualsRender(test::readBytes(kVectorDir + name + ".hvl"), listed + kPastTheEnd,
                           static_cast<unsigned>(listed));
}

INSTANTIATE_TEST_SUITE_P(Vectors, SkipOnEveryPath,
                         ::testing::Combine(::testing::ValuesIn(kImages), ::testing::ValuesIn(mixPaths())),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, const MixPath*>>& each) {
                             return std::string(std::get<0>(each.param)) + "_" + std::get<1>(each.param)->name;
                         });

class SkipCarriedSong : public ::testing::TestWithParam<const MixPath*> {};

TEST_P(SkipCarriedSong, StateEqualsRenderingFieldByField) {
    if (!GetParam()->supported()) GTEST_SKIP() << "processor lacks this mixing path";
    pinMixPath(GetParam());
    expectSkipEqualsRender(std::vector<uint8_t>(kSongImage, kSongImage + kSongImageLength), 3000, 7);
    pinMixPath(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Paths, SkipCarriedSong, ::testing::ValuesIn(mixPaths()),
                         [](const ::testing::TestParamInfo<const MixPath*>& each) { return each.param->name; });

// A ring loop copied, then switched off by the script and by a new note, then on again at
// another wave length: after a skip the ring loop holds the copy of the last tick that made one.
TEST(Skip, RingLoopKeepsTheLastCopyMadeBeforeTheRingWentOff) {
    image::ModuleDesc desc;
    desc.title = "ring";
    desc.trackLength = 16;
    image::InstrumentDesc ringing;
    ringing.name = "ring on, off, on";
    ringing.waveLength = 2;
    ringing.scriptSpeed = 2;
    ringing.script = {image::ScriptLine{0, false, 3, 7, 0x8D}, image::ScriptLine{0, false, 0, 8, 0x81},
                      image::ScriptLine{0, false, 0, 7, 0}, image::ScriptLine{0, false, 0, 0, 0}};
    image::InstrumentDesc longer = ringing;
    longer.name = "longer wave";
    longer.waveLength = 5;
    desc.instruments = {ringing, longer};
    std::vector<image::Row> rows(16);
    rows[0] = image::Row{25, 1};
    rows[5] = image::Row{30, 2};
    rows[11] = image::Row{37, 1};
    desc.tracks = {{}, rows};
    desc.positions = {{{1, 0}}};
    const std::vector<uint8_t> image = image::writeImage(desc);
    SongPtr rendered = loadImage(image);
    ASSERT_NE(rendered, nullptr);
    uint8_t block[kBlockBytes];
    for (uint64_t n = 1; n <= 120; ++n) {
        renderBlock(rendered.get(), block);
        SongPtr skipped = loadImage(image);
        ASSERT_NE(skipped, nullptr);
        skipBlocks(skipped.get(), n);
        ASSERT_TRUE(test::sameState(*rendered, *skipped)) << n << " blocks";
    }
}

// The counted length of every subsong of every vector, once through and twice (at least eight
// blocks), is the count of blocks rendered up to the end.
TEST(Skip, CountedLengthIsTheRenderedOne) {
    constexpr uint64_t kCap = 20000;
    for (const char* name : kImages) {
        const std::vector<uint8_t> image = test::readBytes(kVectorDir + name + ".hvl");
        SongPtr song = loadImage(image);
        ASSERT_NE(song, nullptr);
        for (uint32_t k = 0; k <= song->subsongCount; ++k) {
            for (const uint32_t loops : {1u, 2u}) {
                SongPtr rendered = loadImage(image);
                ASSERT_EQ(startSubsong(rendered.get(), k), 1);
                SongEndCount renderedEnds(loops, loops == 1 ? 1 : kPlayerMinBlocks);
                uint8_t block[kBlockBytes];
                uint64_t renderedBlocks = 0;
                while (renderedBlocks < kCap) {
                    renderBlock(rendered.get(), block);
                    ++renderedBlocks;
                    if (renderedEnds.afterBlock(rendered.get())) break;
                }
                SongPtr counted = loadImage(image);
                ASSERT_EQ(startSubsong(counted.get(), k), 1);
                SongEndCount countedEnds(loops, loops == 1 ? 1 : kPlayerMinBlocks);
                EXPECT_EQ(skipToEnd(counted.get(), &countedEnds, kCap, nullptr), renderedBlocks)
                    << name << " subsong " << k << " loops " << loops;
                EXPECT_EQ(countedEnds.complete(), renderedEnds.complete()) << name << " subsong " << k;
                EXPECT_TRUE(test::sameState(*rendered, *counted, false)) << name << " subsong " << k;
            }
        }
        if (referenceBlocks(name) < kBlockListLimit) {
            SongEndCount ends(1, kPlayerMinBlocks);
            EXPECT_EQ(skipToEnd(song.get(), &ends, kCap, nullptr), referenceBlocks(name)) << name;
        }
    }
}

// Four-row tracks at tempo 6: position p is first played at tick 24 p. Position 1 jumps past
// position 2 to 3, which ends the song by a jump back to 0; position 2 is never played. With two
// ticks to a block, a position's first row can start in a block's second half (441 frames in).
TEST(Skip, FirstVisitsOfThePositions) {
    for (const uint8_t multiplier : {uint8_t{1}, uint8_t{2}}) {
        image::ModuleDesc desc;
        desc.title = "visits";
        desc.trackLength = 4;
        desc.speedMultiplier = multiplier;
        std::vector<image::Row> jumpToThree(4);
        jumpToThree[3] = image::Row{.command = 0xB, .param = 0x03};
        std::vector<image::Row> slow(4);
        slow[0] = image::Row{.command = 0xF, .param = 5};  // tempo 5 from position 3 on
        std::vector<image::Row> backToZero(4);
        backToZero[3] = image::Row{.command = 0xB, .param = 0x00};
        desc.tracks = {{}, jumpToThree, slow, backToZero};
        desc.positions = {{{0, 0}}, {{1, 0}}, {{0, 0}}, {{2, 0}}, {{3, 0}}};
        const std::vector<uint8_t> image = image::writeImage(desc);
        SongPtr song = loadImage(image);
        ASSERT_NE(song, nullptr);
        PositionTimes times;
        clearPositionTimes(&times);
        SongEndCount ends(1, 1);
        const uint64_t blocks = skipToEnd(song.get(), &ends, 1000, &times);
        ASSERT_TRUE(ends.complete());
        const uint64_t tickFrames = kFramesPerBlock / multiplier;
        const auto frameOfTick = [&](uint64_t tick) {
            return tick / multiplier * kFramesPerBlock + tick % multiplier * tickFrames;
        };
        EXPECT_EQ(times.firstFrame[0], 0u);
        EXPECT_EQ(times.firstFrame[1], frameOfTick(24));
        EXPECT_EQ(times.firstFrame[2], kNotReached);
        EXPECT_EQ(times.firstFrame[3], frameOfTick(48));
        EXPECT_EQ(times.firstFrame[4], frameOfTick(48 + 20));
        EXPECT_EQ(times.firstFrame[5], kNotReached);
        EXPECT_EQ(blocks, (48 + 20 + 15) / multiplier + 1u);  // B00 on row 3 of position 4 ends the song
        EXPECT_EQ(songTimeAfterJump(times, 3, 777), frameOfTick(48));
        EXPECT_EQ(songTimeAfterJump(times, 2, 777), 777u);
        EXPECT_EQ(songTimeAfterJump(times, 4000, 777), 777u);
    }
}

}  // namespace
}  // namespace tickplay
