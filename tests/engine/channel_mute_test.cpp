// Muting and the channel peaks over whole songs, on every mixing path: a muted channel is
// silent while its replay runs on, so unmuting continues exactly where an unmuted render is;
// the solos of all channels add up to the full mix; the peaks follow what each channel adds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "engine/mixer/block.h"
#include "engine/mixer/mix_path.h"
#include "engine/mixer/mixer.h"
#include "support/files.h"
#include "support/loaded_song.h"

namespace tickplay {
namespace {

constexpr int kBlocks = 150;  // 3 s of each song

SongPtr loadVector(const char* name) {
    const std::string path = std::string(TICKPLAY_TEST_DATA_DIR) + "/vectors/" + name + ".hvl";
    SongPtr song = loadtest::loadBytes(test::readBytes(path));
    EXPECT_NE(song, nullptr) << path;
    if (song != nullptr) setPeakMetering(song.get(), true);  // off after loadSong
    return song;
}

using Block = std::vector<int16_t>;  // 882 frames, left and right interleaved

Block render(Song* song) {
    uint8_t bytes[kBlockBytes];
    renderBlock(song, bytes);
    Block block(kFramesPerBlock * 2);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return block;
}

// What the replay keeps and the mixer reads, channel by channel, and where the song stands.
// (The Song holds pointers into itself, so two loaded copies are compared field by field.)
bool sameReplayState(const Song& a, const Song& b) {
    if (a.currentPosition != b.currentPosition || a.currentRow != b.currentRow || a.ticksLeft != b.ticksLeft ||
        a.songEnded != b.songEnded) {
        return false;
    }
    for (int c = 0; c < a.channelCount; ++c) {
        const Channel& x = a.channels[c];
        const Channel& y = b.channels[c];
        if (x.phase != y.phase || x.phaseStep != y.phaseStep || x.ringPhase != y.ringPhase ||
            x.ringPhaseStep != y.ringPhaseStep || x.mixVolume != y.mixVolume || x.gainLeft != y.gainLeft ||
            x.gainRight != y.gainRight || (x.ringMixSource == nullptr) != (y.ringMixSource == nullptr) ||
            std::memcmp(x.waveBuffer, y.waveBuffer, sizeof x.waveBuffer) != 0 ||
            std::memcmp(x.ringBuffer, y.ringBuffer, sizeof x.ringBuffer) != 0) {
            return false;
        }
    }
    return true;
}

// Songs of 14 and 10 channels with ring modulation and hard pans.
const char* const kSongs[] = {"v317", "v319"};

class ChannelMute : public ::testing::TestWithParam<std::tuple<const char*, const MixPath*>> {
protected:
    void SetUp() override {
        if (!std::get<1>(GetParam())->supported()) GTEST_SKIP() << "processor lacks this mixing path";
        pinMixPath(std::get<1>(GetParam()));
    }
    void TearDown() override { pinMixPath(nullptr); }
    static const char* songName() { return std::get<0>(GetParam()); }
};

// With a master gain of unity each output sample is the clipped sum of the channels'
// contributions, so wherever nothing clips the solos of all channels add up to the full mix.
// Soloing by mask and muting every other channel one by one are the same thing.
TEST_P(ChannelMute, SolosAddUpToTheFullMix) {
    SongPtr full = loadVector(songName());
    ASSERT_NE(full, nullptr);
    full->mixGain = 256;
    const int channels = full->channelCount;
    std::vector<SongPtr> solos;
    for (int k = 0; k < channels; ++k) {
        solos.push_back(loadVector(songName()));
        solos.back()->mixGain = 256;
        if (k % 2 == 0) {
            setMutedChannels(solos.back().get(), static_cast<uint16_t>(~(1u << k)));
        } else {
            for (int c = 0; c < kMaxChannels; ++c) setChannelMuted(solos.back().get(), c, c != k);
        }
        ASSERT_EQ(mutedChannels(solos.back().get()), static_cast<uint16_t>(~(1u << k)));
    }
    size_t compared = 0;
    size_t samples = 0;
    for (int b = 0; b < kBlocks; ++b) {
        const Block want = render(full.get());
        std::vector<Block> parts;
        for (auto& solo : solos) parts.push_back(render(solo.get()));
        for (size_t i = 0; i < want.size(); ++i) {
            ++samples;
            int32_t sum = 0;
            bool clipped = want[i] == 32767 || want[i] == -32768;
            for (const Block& part : parts) {
                sum += part[i];
                clipped = clipped || part[i] == 32767 || part[i] == -32768;
            }
            if (clipped) continue;
            ++compared;
            ASSERT_EQ(sum, want[i]) << songName() << " block " << b << " sample " << i;
        }
        for (int k = 0; k < channels; ++k) {
            const Song* solo = solos[static_cast<size_t>(k)].get();
            ASSERT_TRUE(sameReplayState(*solo, *full)) << "solo " << k << " block " << b;
            // A solo's only peak is its own channel's, the same as in the full mix.
            for (int c = 0; c < kMaxChannels; ++c) {
                ASSERT_EQ(channelPeak(solo, c), c == k ? channelPeak(full.get(), c) : 0)
                    << "solo " << k << " channel " << c << " block " << b;
            }
        }
    }
    EXPECT_GT(compared, samples * 9 / 10) << "too much clipping for the comparison to say much";
}

// Stems in one pass (renderTickApart): each channel's stem is its solo render sample for
// sample, the mix beside them is the plain render with the song's mutes, and the song moves on
// exactly as it does under renderBlock (its replay state and read positions, block after block).
TEST_P(ChannelMute, StemsInOnePassAreTheSolosAndTheMix) {
    SongPtr apart = loadVector(songName());
    SongPtr plain = loadVector(songName());
    ASSERT_NE(apart, nullptr);
    ASSERT_NE(plain, nullptr);
    const int channels = apart->channelCount;
    // Channel 2 muted for the mix, and no stem of channel 4: a channel that is no stem moves on too.
    setChannelMuted(apart.get(), 1, true);
    setChannelMuted(plain.get(), 1, true);
    const auto stemMask = static_cast<uint16_t>(((1u << channels) - 1) & ~(1u << 3));
    std::vector<SongPtr> solos;
    for (int k = 0; k < channels; ++k) {
        solos.push_back(loadVector(songName()));
        setMutedChannels(solos.back().get(), static_cast<uint16_t>(~(1u << k)));
    }
    std::vector<uint8_t> stems(static_cast<size_t>(channels) * kBlockBytes);
    uint8_t mix[kBlockBytes];
    for (int b = 0; b < kBlocks; ++b) {
        std::fill(stems.begin(), stems.end(), uint8_t{0});
        std::memset(mix, 0, sizeof mix);
        uint8_t* left[kMaxChannels];
        uint8_t* right[kMaxChannels];
        int stem = 0;
        for (int k = 0; k < channels; ++k) {
            if ((stemMask >> k & 1) == 0) continue;
            left[stem] = stems.data() + static_cast<size_t>(stem) * kBlockBytes;
            right[stem] = left[stem] + 2;
            ++stem;
        }
        renderTickApart(apart.get(), stemMask, left, right, mix, mix + 2, 4);
        uint8_t want[kBlockBytes];
        renderBlock(plain.get(), want);
        ASSERT_EQ(std::memcmp(mix, want, sizeof want), 0) << songName() << " mix, block " << b;
        ASSERT_TRUE(sameReplayState(*apart, *plain)) << songName() << " block " << b;
        stem = 0;
        for (int k = 0; k < channels; ++k) {
            uint8_t solo[kBlockBytes];
            renderBlock(solos[static_cast<size_t>(k)].get(), solo);
            if ((stemMask >> k & 1) == 0) continue;
            ASSERT_EQ(std::memcmp(left[stem], solo, sizeof solo), 0)
                << songName() << " channel " << k << " block " << b;
            ++stem;
        }
    }
}

// Muting channels for a while and unmuting them continues exactly as a render that never
// muted them: the same blocks from the unmute on, and the same replay state throughout.
TEST_P(ChannelMute, UnmuteContinuesAsNeverMuted) {
    SongPtr plain = loadVector(songName());
    SongPtr muted = loadVector(songName());
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(muted, nullptr);
    setChannelMuted(muted.get(), 0, true);
    setChannelMuted(muted.get(), 3, true);
    bool differed = false;
    for (int b = 0; b < kBlocks; ++b) {
        if (b == kBlocks / 3) setChannelMuted(muted.get(), 3, false);
        if (b == kBlocks / 2) setMutedChannels(muted.get(), 0);
        const Block want = render(plain.get());
        const Block got = render(muted.get());
        ASSERT_TRUE(sameReplayState(*muted, *plain)) << "block " << b;
        EXPECT_EQ(channelPeak(muted.get(), 0), b < kBlocks / 2 ? 0 : channelPeak(plain.get(), 0)) << b;
        EXPECT_EQ(channelPeak(muted.get(), 3), b < kBlocks / 3 ? 0 : channelPeak(plain.get(), 3)) << b;
        if (b >= kBlocks / 2) {
            ASSERT_EQ(got, want) << "block " << b << " after the unmute";
        } else {
            differed = differed || got != want;
        }
    }
    EXPECT_TRUE(differed) << "the muted channels never sounded: the test shows nothing";
}

// The peaks are the block's: each renderBlock starts them afresh, a channel that sounds has one,
// and none exceeds a full-scale sample at the largest volume.
TEST_P(ChannelMute, PeaksAreTheLastBlocks) {
    SongPtr song = loadVector(songName());
    ASSERT_NE(song, nullptr);
    bool sounded[kMaxChannels] = {};
    for (int b = 0; b < kBlocks; ++b) {
        render(song.get());
        for (int c = 0; c < kMaxChannels; ++c) {
            const uint16_t peak = channelPeak(song.get(), c);
            EXPECT_LE(peak, 128 * 255);
            const bool quiet = song->speedMultiplier == 1 && song->channels[c].mixVolume == 0;
            if (c >= song->channelCount || quiet) {
                EXPECT_EQ(peak, 0) << c;
            }
            sounded[c] = sounded[c] || peak != 0;
        }
    }
    EXPECT_TRUE(sounded[0] || sounded[1]);
    // A block with every channel muted has no peaks, though the ones before it had.
    setMutedChannels(song.get(), 0xFFFF);
    const Block silent = render(song.get());
    EXPECT_EQ(silent, Block(kFramesPerBlock * 2, 0));
    for (int c = 0; c < kMaxChannels; ++c) EXPECT_EQ(channelPeak(song.get(), c), 0) << c;
}

INSTANTIATE_TEST_SUITE_P(Songs, ChannelMute,
                         ::testing::Combine(::testing::ValuesIn(kSongs), ::testing::ValuesIn(mixPaths())),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, const MixPath*>>& each) {
                             return std::string(std::get<0>(each.param)) + "_" + std::get<1>(each.param)->name;
                         });

// Without metering the peaks stay 0 and the output is the same.
TEST(ChannelPeaks, OffUnlessAsked) {
    SongPtr metered = loadVector("v317");
    SongPtr plain = loadVector("v317");
    ASSERT_NE(metered, nullptr);
    ASSERT_NE(plain, nullptr);
    setPeakMetering(plain.get(), false);
    EXPECT_TRUE(peakMetering(metered.get()));
    EXPECT_FALSE(peakMetering(plain.get()));
    uint16_t loudest = 0;
    for (int b = 0; b < 50; ++b) {
        ASSERT_EQ(render(plain.get()), render(metered.get())) << "block " << b;
        for (int c = 0; c < kMaxChannels; ++c) {
            ASSERT_EQ(channelPeak(plain.get(), c), 0);
            loudest = std::max(loudest, channelPeak(metered.get(), c));
        }
    }
    EXPECT_GT(loudest, 0);
}

// Channel numbers outside 0..15 change nothing and read as unmuted and silent.
TEST(ChannelMuteControls, OutOfRangeChannelsAreIgnored) {
    SongPtr song = loadVector("v301");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(mutedChannels(song.get()), 0);  // a loaded song starts with nothing muted
    for (int channel : {-1, 16, 1000}) {
        setChannelMuted(song.get(), channel, true);
        EXPECT_FALSE(channelMuted(song.get(), channel));
        EXPECT_EQ(channelPeak(song.get(), channel), 0);
    }
    EXPECT_EQ(mutedChannels(song.get()), 0);
    setChannelMuted(song.get(), 15, true);
    EXPECT_TRUE(channelMuted(song.get(), 15));
    EXPECT_EQ(mutedChannels(song.get()), 0x8000);
}

}  // namespace
}  // namespace tickplay
