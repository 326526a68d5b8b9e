// The song the player carries, compiled from data/song.tps as the build compiles it: it loads,
// plays for 90 seconds to 3 minutes, stops by running past its last position, and its loudest
// moment peaks between -3 and -0.5 dBFS without a clipped sample.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/mixer/block.h"
#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"
#include "support/files.h"

namespace tickplay {
namespace {

constexpr int kMinBlocks = 90 * kBlocksPerSecond;
constexpr int kMaxBlocks = 180 * kBlocksPerSecond;
constexpr int kPeakLow = 23197;   // -3 dBFS of 32768
constexpr int kPeakHigh = 30935;  // -0.5 dBFS

std::vector<uint8_t> compileCarriedSong() {
    // The process id keeps runs from other build trees at the same time off this file.
    std::filesystem::path image =
        std::filesystem::path(::testing::TempDir()) / ("carried_song_" + std::to_string(getpid()) + ".hvl");
    std::string command = std::string(TICKPLAY_BINARY_DIR) + "/songc '" + TICKPLAY_SOURCE_DIR + "/data/song.tps' '" +
                          image.string() + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::vector<uint8_t> bytes = test::readBytes(image);
    std::filesystem::remove(image);
    return bytes;
}

int16_t sampleAt(const uint8_t* block, int index) {
    return static_cast<int16_t>(block[2 * index] | (block[2 * index + 1] << 8));
}

TEST(CarriedSong, PlaysItsLengthAndStopsWithoutClipping) {
    buildWaveBank();
    std::vector<uint8_t> image = compileCarriedSong();
    ASSERT_FALSE(image.empty()) << "data/song.tps does not compile";
    Song* song = loadSong(image, kOutputRate);
    ASSERT_NE(song, nullptr);
    EXPECT_GE(song->channelCount, 6);
    EXPECT_LE(song->channelCount, 12);
    EXPECT_NE(song->panLeftDefault, 128u) << "stereo separation 1..4";

    uint8_t block[kBlockBytes];
    int blocks = 0;
    int peak = 0;
    int clipped = 0;
    int positionBeforeEnd = -1;
    while (!song->songEnded && blocks < kMaxBlocks + 1) {
        positionBeforeEnd = song->currentPosition;
        renderBlock(song, block);
        ++blocks;
        for (int i = 0; i < kFramesPerBlock * 2; ++i) {
            int v = sampleAt(block, i);
            if (v == 32767 || v == -32768) {
                ++clipped;
            }
            peak = std::max(peak, std::abs(v));
        }
    }
    EXPECT_TRUE(song->songEnded);
    EXPECT_GE(blocks, kMinBlocks);
    EXPECT_LE(blocks, kMaxBlocks);
    EXPECT_EQ(positionBeforeEnd, song->positionCount - 1) << "the song ends by running past its last position";
    EXPECT_EQ(clipped, 0);
    EXPECT_GE(peak, kPeakLow);
    EXPECT_LE(peak, kPeakHigh);
    freeSong(song);
}

}  // namespace
}  // namespace tickplay
