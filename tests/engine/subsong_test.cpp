// Subsong start and the channel reset: playback state, default pans, what the reset keeps.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/mixer/block.h"
#include "engine/mixer/mixer.h"
#include "engine/module/song.h"
#include "engine/module/subsong.h"
#include "engine/waves/wave_bank.h"
#include "support/files.h"
#include "support/loaded_song.h"
#include "support/song_state.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay {
namespace {

using loadtest::loadBytes;

// A song of `channels` channels and five positions, with subsongs starting at 3 and 1.
SongPtr loadSongWith(uint8_t separation, uint8_t channels = 8) {
    // Fields not set here keep the defaults of ModuleDesc. The description is turned into a module
    // image and then loaded, so each test gets a song that has been through the real loader.
    image::ModuleDesc d;
    d.title = "subsongs";
    d.channels = channels;
    d.trackLength = 4;
    d.stereoSeparation = separation;
    d.positions.resize(5);
    // Subsong 1 starts at position 3 and subsong 2 at position 1. Both lie inside the five
    // positions and differ from each other and from 0, so a start that lands on the wrong entry is
    // noticed.
    d.subsongs = {3, 1};
    d.instruments.resize(1);
    return loadBytes(image::writeImage(d));
}

// The side depends only on the remainder by four: 0 and 3 are left, 1 and 2 are right. Channel 7
// (remainder 3) is left, channel 9 (remainder 1) is right.
bool isLeft(int channel) { return channel % 4 == 0 || channel % 4 == 3; }

// What one separation setting must give a left and a right channel: the pan position and the two
// gains that belong to it.
struct PanCase {
    uint8_t separation;
    uint32_t leftPan;
    uint32_t leftGainLeft;
    uint32_t leftGainRight;
    uint32_t rightPan;
    uint32_t rightGainLeft;
    uint32_t rightGainRight;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PanCase. The int{} matters because a uint8_t would be streamed as a character.
void PrintTo(const PanCase& c, std::ostream* os) { *os << "separation " << int{c.separation}; }

class SubsongPans : public ::testing::TestWithParam<PanCase> {};

// All sixteen channels are panned, those past channelCount too, in left, right, right, left
// groups of four.
TEST_P(SubsongPans, GroupsOfFourLeftRightRightLeft) {
    const PanCase& c = GetParam();
    const SongPtr song = loadSongWith(c.separation);
    ASSERT_NE(song, nullptr);
    for (int i = 0; i < kMaxChannels; ++i) {
        const Channel& ch = song->channels[i];
        const bool left = isLeft(i);
        EXPECT_EQ(ch.pan, left ? c.leftPan : c.rightPan) << "channel " << i;
        // A start sets panBase along with pan, so the two agree until playback moves one of them.
        EXPECT_EQ(ch.panBase, ch.pan) << "channel " << i;
        EXPECT_EQ(ch.gainLeft, left ? c.leftGainLeft : c.rightGainLeft) << "channel " << i;
        EXPECT_EQ(ch.gainRight, left ? c.leftGainRight : c.rightGainRight) << "channel " << i;
    }
}

// Separation 0 puts both sides at the centre, 128, with equal gains. Separation 4 puts them at the
// ends, 0 and 255. The steps between are not exact mirrors: at 2 the left pan is 64 but the right
// one 193, which gives gains of 235 and 97 against 96 and 236.
INSTANTIATE_TEST_SUITE_P(Separations, SubsongPans,
                         ::testing::Values(PanCase{0, 128, 180, 180, 128, 180, 180},
                                           PanCase{2, 64, 235, 97, 193, 96, 236}, PanCase{4, 0, 254, 0, 255, 0, 254}));

// The pans are written out here rather than derived from isLeft(), so a mistake in that helper
// cannot hide a wrong channel order.
TEST(StartSubsong, ChannelOrderIsLeftRightRightLeft) {
    const SongPtr song = loadSongWith(4, 16);
    ASSERT_NE(song, nullptr);
    const uint32_t want[16] = {0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0};
    for (int i = 0; i < kMaxChannels; ++i) EXPECT_EQ(song->channels[i].pan, want[i]) << "channel " << i;
}

// A reset channel mixes silence and runs nothing.
void expectResetChannel(const Channel& ch, int index) {
    // Callers run this in a loop over the channels, and the trace adds the channel number to every
    // failure below.
    SCOPED_TRACE(::testing::Message() << "channel " << index);
    EXPECT_EQ(ch.channelIndex, index);
    // Clearing the memory of a channel is not enough to pass: channelVolume, phaseStep,
    // transposeOverride and noiseSeed reset to values other than zero, and channelIndex and
    // mixSource differ from channel to channel.
    EXPECT_EQ(ch.channelVolume, 64);
    EXPECT_EQ(ch.mixVolume, 0);
    EXPECT_EQ(ch.phase, 0u);
    EXPECT_EQ(ch.phaseStep, 1u);
    EXPECT_EQ(ch.transposeOverride, 1000);
    EXPECT_EQ(ch.filterPos, 0);
    EXPECT_EQ(ch.noiseSeed, 640);
    // The source is the channel's own waveBuffer, which the loop below requires to be all zero.
    EXPECT_EQ(ch.mixSource, ch.waveBuffer);
    EXPECT_EQ(ch.ringMixSource, nullptr);
    EXPECT_EQ(ch.ringSourcePtr, nullptr);
    EXPECT_EQ(ch.script, nullptr);
    EXPECT_EQ(ch.envLevel, 0);
    EXPECT_EQ(ch.envSustainFrames, 0);
    EXPECT_EQ(ch.noteVolume, 0);
    EXPECT_EQ(ch.scriptVolume, 0);
    EXPECT_EQ(ch.waveDirty, 0);
    EXPECT_EQ(ch.periodDirty, 0);
    EXPECT_EQ(ch.trackIndex, 0);
    EXPECT_EQ(ch.slideActive, 0);
    EXPECT_EQ(ch.vibratoDepth, 0);
    EXPECT_EQ(ch.squareModActive, 0);
    EXPECT_EQ(ch.filterModActive, 0);
    EXPECT_EQ(ch.filterHold, 0);
    EXPECT_EQ(ch.noteDelayActive, 0);
    EXPECT_EQ(ch.noteCutActive, 0);
    EXPECT_EQ(ch.ringPhaseStep, 0u);
    EXPECT_EQ(ch.ringBuffer[639], 0);
    // The OR of two samples is zero only when both are, so one check covers both buffers. A failed
    // ASSERT leaves this helper at the first bad sample, and the caller still goes on to the next
    // channel.
    for (int k = 0; k < kLoopSamples; ++k) ASSERT_EQ(ch.waveBuffer[k] | ch.ringBuffer[k], 0) << "sample " << k;
    for (int k = 0; k < kSquareSamples; ++k) ASSERT_EQ(ch.squareBuffer[k], 0) << "sample " << k;
}

// There is no startSubsong() call here: loading alone must leave the song ready to play.
TEST(StartSubsong, LoadedSongIsAtTheStartOfSubsong0) {
    const SongPtr song = loadSongWith(0);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->currentPosition, 0);
    EXPECT_EQ(song->fetchPosition, 1);
    EXPECT_EQ(song->ticksPerRow, 6);
    EXPECT_EQ(song->ticksLeft, 0);
    EXPECT_EQ(song->songEnded, 0);
    for (int i = 0; i < kMaxChannels; ++i) {
        expectResetChannel(song->channels[i], i);
        // Nothing set them yet: the cleared block leaves them null.
        EXPECT_EQ(song->channels[i].instrument, nullptr);
        EXPECT_EQ(song->channels[i].waveSourcePtr, nullptr);
    }
}

// Starting again puts back the default pans and resets every channel, whatever playback left
// in it, but keeps the instrument and the wave source.
TEST(StartSubsong, SecondStartKeepsInstrumentAndWaveSource) {
    const SongPtr song = loadSongWith(4);
    ASSERT_NE(song, nullptr);
    for (int i = 0; i < kMaxChannels; ++i) {
        Channel* ch = &song->channels[i];
        // With 0xA5 in every byte, a field the reset forgets keeps a value the checks below
        // reject. The fill also ruins the pointers, so the two that a start keeps are set to real
        // targets after it, not before.
        std::memset(static_cast<void*>(ch), 0xA5, sizeof *ch);
        ch->instrument = &song->instruments[1];
        // Neighbouring channels get different wave sources, so a start that gave all channels the
        // same one would fail.
        ch->waveSourcePtr = song->waveSource[i % 2];
    }
    // Each of these values differs from what a start must leave: ticksPerRow is 0 where 6 is
    // expected, fetchPosition 0 where 1 is. A field left untouched therefore fails below.
    song->currentPosition = 4;
    song->currentRow = 3;
    song->jumpPosition = 2;
    song->jumpRow = 1;
    song->ticksPerRow = 0;
    song->ticksLeft = 5;
    song->fetchPosition = 0;
    song->breakPending = 1;
    song->songEnded = 1;

    ASSERT_EQ(startSubsong(song.get(), 0), 1);
    EXPECT_EQ(song->currentPosition, 0);
    EXPECT_EQ(song->currentRow, 0);
    EXPECT_EQ(song->jumpPosition, 0);
    EXPECT_EQ(song->jumpRow, 0);
    EXPECT_EQ(song->ticksPerRow, 6);
    EXPECT_EQ(song->ticksLeft, 0);
    EXPECT_EQ(song->fetchPosition, 1);
    EXPECT_EQ(song->breakPending, 0);
    EXPECT_EQ(song->songEnded, 0);
    for (int i = 0; i < kMaxChannels; ++i) {
        const Channel& ch = song->channels[i];
        expectResetChannel(ch, i);
        EXPECT_EQ(ch.instrument, &song->instruments[1]);
        EXPECT_EQ(ch.waveSourcePtr, song->waveSource[i % 2]);
        EXPECT_EQ(ch.pan, isLeft(i) ? 0u : 255u);
        EXPECT_EQ(ch.panBase, ch.pan);
        EXPECT_EQ(ch.gainLeft, isLeft(i) ? 254u : 0u);
        EXPECT_EQ(ch.gainRight, isLeft(i) ? 0u : 254u);
    }
}

TEST(StartSubsong, SubsongsStartAtTheirPositions) {
    const SongPtr song = loadSongWith(0);
    ASSERT_NE(song, nullptr);
    // subsongCount counts the listed entries and leaves out subsong 0, so the valid numbers run
    // from 0 to 2 and number k above 0 uses entry k - 1.
    ASSERT_EQ(song->subsongCount, 2);
    EXPECT_EQ(startSubsong(song.get(), 1), 1);
    EXPECT_EQ(song->currentPosition, 3);
    EXPECT_EQ(startSubsong(song.get(), 2), 1);  // the number subsongCount is valid
    EXPECT_EQ(song->currentPosition, 1);
    EXPECT_EQ(song->fetchPosition, 1);
}

TEST(StartSubsong, NumberPastTheSubsongsChangesNothing) {
    const SongPtr song = loadSongWith(2);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(startSubsong(song.get(), 1), 1);
    // A successful start would overwrite these three values (at separation 2 the default pans are
    // 64 and 193, never 17). A refused start that had already reset something would thus show in
    // the comparison.
    song->channels[5].pan = 17;
    song->channels[5].mixVolume = 40;
    song->ticksLeft = 3;
    std::vector<uint8_t> before(sizeof(Song));
    std::memcpy(before.data(), song.get(), sizeof(Song));

    // With two subsongs, 3 is the first invalid number. 0xFFFFFFFF would pass a signed comparison
    // as -1, or wrap to 0 if the check added one to it.
    EXPECT_EQ(startSubsong(song.get(), 3), 0);
    EXPECT_EQ(startSubsong(song.get(), 0xFFFFFFFFu), 0);
    EXPECT_EQ(std::memcmp(before.data(), song.get(), sizeof(Song)), 0);
}

TEST(StartSubsong, SongWithoutSubsongsHasOnlySubsong0) {
    image::ModuleDesc d;
    d.positions.resize(2);
    const SongPtr song = loadBytes(image::writeImage(d));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(startSubsong(song.get(), 1), 0);
    EXPECT_EQ(startSubsong(song.get(), 0), 1);
}

// A song played for a while and then restarted plays on exactly as a song just loaded: every
// field, the channels' instruments and waves included (which a subsong start keeps), and so
// does each subsong started after the restart. The mutes and the metering stay.
class RestartSong : public ::testing::TestWithParam<const char*> {};

TEST_P(RestartSong, EqualsAFreshLoad) {
    const std::vector<uint8_t> image =
        test::readBytes(std::string(TICKPLAY_TEST_DATA_DIR) + "/vectors/" + GetParam() + ".hvl");
    SongPtr played = loadtest::loadBytes(image);
    ASSERT_NE(played, nullptr);
    setChannelMuted(played.get(), 1, true);
    setPeakMetering(played.get(), true);
    uint8_t block[kBlockBytes];
    for (int b = 0; b < 300; ++b) renderBlock(played.get(), block);
    // The bound is inclusive because subsong 0 comes on top of the subsongCount listed ones. From
    // the second round on, the played song has also rendered 100 blocks of the previous subsong
    // before it is restarted.
    for (uint32_t k = 0; k <= played->subsongCount; ++k) {
        restartSong(played.get());
        // startSubsong() alone could not make the songs equal, since it keeps instruments and wave
        // sources from the playing before. restartSong() has to come first to drop them.
        ASSERT_EQ(startSubsong(played.get(), k), 1);
        SongPtr fresh = loadtest::loadBytes(image);
        // A restart keeps mute and metering, so the fresh song needs the same settings or the
        // states would differ for that reason alone.
        setChannelMuted(fresh.get(), 1, true);
        setPeakMetering(fresh.get(), true);
        ASSERT_EQ(startSubsong(fresh.get(), k), 1);
        EXPECT_TRUE(test::sameState(*played, *fresh)) << "subsong " << k;
        // Rendering both songs side by side also catches a difference that the state comparison
        // does not look at.
        for (int b = 0; b < 100; ++b) {
            uint8_t other[kBlockBytes];
            renderBlock(played.get(), block);
            renderBlock(fresh.get(), other);
            ASSERT_EQ(std::memcmp(block, other, kBlockBytes), 0) << "subsong " << k << ", block " << b;
        }
    }
}

// The lambda names each case after its image instead of a running number. GoogleTest accepts only
// letters, digits and underscores in such names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Vectors, RestartSong, ::testing::Values("v301", "v305", "v310", "v317", "v325", "v338"),
                         [](const ::testing::TestParamInfo<const char*>& each) { return std::string(each.param); });

}  // namespace
}  // namespace tickplay
