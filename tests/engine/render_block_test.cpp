// renderTick and renderBlock on loaded songs: how many frames one call fills for each speed
// multiplier, how many ticks it plays, and the silent tail of a block at a multiplier of 4.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/mixer/block.h"
#include "engine/mixer/mixer.h"
#include "engine/module/song.h"
#include "engine/replay/sequencer.h"
#include "engine/waves/wave_bank.h"
#include "support/files.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay {
namespace {

// Four channels, each starting a sawtooth note on row 0 of a 64-row track, so every frame of
// every block carries sound.
SongPtr soundingSong(uint8_t speedMultiplier) {
    image::ModuleDesc desc;
    desc.title = "blocks";
    desc.channels = 4;
    desc.speedMultiplier = speedMultiplier;
    desc.trackLength = 64;
    desc.tracks = {{}, {image::Row{13, 1}}, {image::Row{30, 1}}, {image::Row{41, 1}}, {image::Row{52, 1}}};
    desc.positions = {{{1, 0}, {2, 0}, {3, 0}, {4, 0}}};
    image::InstrumentDesc saw;
    saw.name = "saw";
    saw.script = {image::ScriptLine{0, false, 2}};
    desc.instruments = {saw};
    buildWaveBank();
    const auto bytes = image::writeImage(desc);
    return SongPtr(loadSong(bytes, kOutputRate));
}

struct MultiplierCase {
    uint8_t multiplier;
    uint32_t frames;  // frames one renderTick fills
};

const MultiplierCase kMultiplierCases[] = {{1, 882}, {2, 882}, {3, 882}, {4, 880}};

class RenderTickFrames : public ::testing::TestWithParam<MultiplierCase> {};

// Fills exactly multiplier x ((44100 / 50) / multiplier) frames and nothing after them.
TEST_P(RenderTickFrames, FillsItsFramesOnly) {
    const MultiplierCase c = GetParam();
    SongPtr song = soundingSong(c.multiplier);
    ASSERT_NE(song, nullptr);
    constexpr uint8_t kUntouched = 0x7B;
    std::vector<uint8_t> pcm(kBlockBytes + 64, kUntouched);
    renderTick(song.get(), pcm.data(), pcm.data() + 2, 4);
    const auto end = pcm.begin() + c.frames * 4;
    EXPECT_TRUE(std::all_of(end, pcm.end(), [](uint8_t b) { return b == kUntouched; }));
    // The last written frame carries sound, so it was really written.
    const auto lastFrame = end - 4;
    EXPECT_FALSE(std::all_of(lastFrame, end, [](uint8_t b) { return b == kUntouched; }));
}

// Each call plays multiplier ticks: at the default tempo of 6, row 1 starts after 6 ticks.
TEST_P(RenderTickFrames, PlaysMultiplierTicks) {
    const MultiplierCase c = GetParam();
    SongPtr song = soundingSong(c.multiplier);
    ASSERT_NE(song, nullptr);
    std::vector<uint8_t> pcm(kBlockBytes);
    int ticks = 0;
    while (song->currentRow == 0) {
        renderTick(song.get(), pcm.data(), pcm.data() + 2, 4);
        ticks += c.multiplier;
        ASSERT_LE(ticks, 24);
    }
    EXPECT_EQ(ticks, c.multiplier == 4 ? 8 : 6);  // the first call past tick 6
}

INSTANTIATE_TEST_SUITE_P(RenderTick, RenderTickFrames, ::testing::ValuesIn(kMultiplierCases),
                         [](const ::testing::TestParamInfo<MultiplierCase>& each) {
                             return "Multiplier" + std::to_string(each.param.multiplier);
                         });

// The block is cleared first: at a multiplier of 4 its last two frames are silent, whatever
// the buffer held.
TEST(RenderBlock, MultiplierFourLeavesTwoSilentFrames) {
    SongPtr song = soundingSong(4);
    ASSERT_NE(song, nullptr);
    uint8_t block[kBlockBytes];
    for (int b = 0; b < 5; ++b) {
        std::fill(std::begin(block), std::end(block), uint8_t{0x7B});
        renderBlock(song.get(), block);
        EXPECT_TRUE(std::all_of(block + 880 * 4, block + kBlockBytes, [](uint8_t v) { return v == 0; }));
        EXPECT_FALSE(std::all_of(block + 876 * 4, block + 880 * 4, [](uint8_t v) { return v == 0; }));
    }
}

// A block is one renderTick into interleaved frames: left at the start, right 2 bytes on.
TEST(RenderBlock, IsOneRenderTickInterleaved) {
    SongPtr a = soundingSong(3);
    SongPtr b = soundingSong(3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int n = 0; n < 10; ++n) {
        uint8_t block[kBlockBytes];
        renderBlock(a.get(), block);
        std::vector<uint8_t> left(kFramesPerBlock * 2), right(kFramesPerBlock * 2);
        renderTick(b.get(), left.data(), right.data(), 2);
        for (size_t f = 0; f < kFramesPerBlock; ++f) {
            ASSERT_EQ(block[f * 4], left[f * 2]);
            ASSERT_EQ(block[f * 4 + 1], left[f * 2 + 1]);
            ASSERT_EQ(block[f * 4 + 2], right[f * 2]);
            ASSERT_EQ(block[f * 4 + 3], right[f * 2 + 1]);
        }
    }
}

// The end flag is only read from outside the replay: a song whose flag is cleared after every
// block (as tickplay-render does to count loops) plays exactly the blocks of one left alone.
// v310 ends in its 13th block; 40 blocks take it through its end and on.
TEST(SongEnd, ClearingTheFlagChangesNoBlock) {
    const std::vector<uint8_t> image = test::readBytes(std::string(TICKPLAY_TEST_DATA_DIR) + "/vectors/v310.hvl");
    buildWaveBank();
    SongPtr kept(loadSong(image, kOutputRate));
    SongPtr cleared(loadSong(image, kOutputRate));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(cleared, nullptr);
    int ends = 0;
    for (int b = 0; b < 40; ++b) {
        uint8_t a[kBlockBytes], c[kBlockBytes];
        renderBlock(kept.get(), a);
        renderBlock(cleared.get(), c);
        ASSERT_EQ(std::memcmp(a, c, kBlockBytes), 0) << "block " << b + 1;
        if (cleared->songEnded != 0) {
            ++ends;
            clearSongEnd(cleared.get());
        }
    }
    EXPECT_GE(ends, 1);
    EXPECT_NE(kept->songEnded, 0);
}

}  // namespace
}  // namespace tickplay
