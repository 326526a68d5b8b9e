// The replay against the reference traces: for the first 200 ticks of each reference image,
// every channel's position, tempo, period, volume, step, filter, square width, waveform and
// envelope after each tick. The read position is left to the mixer's own comparison, so a
// mismatch here points at the replay alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/module/song.h"
#include "engine/replay/sequencer.h"
#include "support/files.h"
#include "support/loaded_song.h"

namespace tickplay {
namespace {

// The trace line for channel c after the tick, without the read position.
std::string traceLine(const Song& song, int tick, int c) {
    const Channel& ch = song.channels[c];
    char line[256];
    std::snprintf(line, sizeof line,
                  "t=%d pos=%d row=%d tpr=%d end=%d c=%d per=%d vol=%d step=%u mv=%d fp=%d sw=%d wf=%d env=%d", tick,
                  song.currentPosition, song.currentRow, song.ticksPerRow, song.songEnded, c, ch.outPeriod,
                  ch.outVolume, ch.phaseStep, ch.mixVolume, ch.filterPos, ch.squareWidth, ch.waveform, ch.envLevel);
    return line;
}

class ReplayTrace : public testing::TestWithParam<const char*> {};

TEST_P(ReplayTrace, MatchesTheReference) {
    const std::string base = std::string(TICKPLAY_TEST_DATA_DIR) + "/vectors/" + GetParam();
    const std::vector<uint8_t> image = test::readBytes(base + ".hvl");
    ASSERT_FALSE(image.empty());
    SongPtr song = loadtest::loadBytes(image);
    ASSERT_NE(song, nullptr);

    std::ifstream trace(base + ".trace");
    std::string line;
    ASSERT_TRUE(std::getline(trace, line));  // column header
    int played = 0;
    int lines = 0;
    while (std::getline(trace, line)) {
        int tick = 0, channel = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "t=%d %*s %*s %*s %*s c=%d", &tick, &channel), 2) << line;
        while (played < tick) {
            playTick(song.get());
            ++played;
        }
        const std::string expected = line.substr(0, line.find(" ph="));
        ASSERT_EQ(traceLine(*song, tick, channel), expected) << "first difference at tick " << tick;
        ++lines;
    }
    EXPECT_GT(lines, 0);
}

INSTANTIATE_TEST_SUITE_P(Vectors, ReplayTrace,
                         testing::Values("v301", "v302", "v303", "v305", "v306", "v309", "v310", "v313", "v317", "v319",
                                         "v325", "v328", "v329", "v338"));

}  // namespace
}  // namespace tickplay
