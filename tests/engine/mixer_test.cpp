// The sample mixer on channels set up by hand: arithmetic, clipping, rounding, ring modulation,
// the loop wrap, what is written back and the peaks. Every case runs on every mixing path this
// processor runs, and each vector path is compared with the plain one on random channel states.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/mixer/mix_path.h"
#include "engine/mixer/mixer.h"
#include "engine/module/song.h"
#include "engine/module/subsong.h"

namespace tickplay {
namespace {

// Each loop is its own heap block of exactly 640 samples, so the sanitizer build catches any
// read past the end of a loop.
using Loop = std::vector<int8_t>;

// A Song block with every field zero, and loops the channels can point at.
struct Bench {
    std::unique_ptr<Song> song = std::make_unique<Song>();
    std::array<Loop, kMaxChannels> loops;
    std::array<Loop, kMaxChannels> rings;

    Bench() {
        song->channelCount = 4;
        song->mixGain = 256;
        song->outputRate = kOutputRate;
        song->speedMultiplier = 1;
        setPeakMetering(song.get(), true);
        for (size_t c = 0; c < kMaxChannels; ++c) {
            loops[c].assign(kLoopSamples, 0);
            rings[c].assign(kLoopSamples, 0);
            Channel& ch = song->channels[c];
            ch.mixSource = loops[c].data();
            ch.phaseStep = 1;
        }
    }

    // Channel c plays a constant sample at the given volume and gains.
    void voice(int c, int8_t sample, uint8_t volume, uint32_t gainLeft, uint32_t gainRight) {
        Loop& loop = loops[static_cast<size_t>(c)];
        std::fill(loop.begin(), loop.end(), sample);
        Channel& ch = song->channels[c];
        ch.mixVolume = volume;
        ch.gainLeft = gainLeft;
        ch.gainRight = gainRight;
        ch.phaseStep = 0x10000;
    }

    void ring(int c, int8_t sample, uint32_t step = 0x10000) {
        Loop& loop = rings[static_cast<size_t>(c)];
        std::fill(loop.begin(), loop.end(), sample);
        song->channels[c].ringMixSource = loop.data();
        song->channels[c].ringPhaseStep = step;
    }
};

struct Output {
    std::vector<int16_t> left;
    std::vector<int16_t> right;
};

int16_t readSample(const uint8_t* at) { return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8))); }

// Mixes into an interleaved buffer (stride 4) and splits it into the two sides.
Output mixInterleaved(Song* song, uint32_t frames) {
    std::vector<uint8_t> pcm(size_t{frames} * 4, 0xA5);
    mixSamples(song, frames, pcm.data(), pcm.data() + 2, 4);
    Output out;
    for (uint32_t f = 0; f < frames; ++f) {
        out.left.push_back(readSample(&pcm[f * 4]));
        out.right.push_back(readSample(&pcm[f * 4 + 2]));
    }
    return out;
}

// Mixes into two separate buffers with a stride of 2 (each side packed on its own).
Output mixPlanar(Song* song, uint32_t frames) {
    std::vector<uint8_t> left(size_t{frames} * 2, 0xA5);
    std::vector<uint8_t> right(size_t{frames} * 2, 0x5A);
    mixSamples(song, frames, left.data(), right.data(), 2);
    Output out;
    for (uint32_t f = 0; f < frames; ++f) {
        out.left.push_back(readSample(&left[f * 2]));
        out.right.push_back(readSample(&right[f * 2]));
    }
    return out;
}

std::vector<int16_t> constant(uint32_t frames, int16_t value) { return std::vector<int16_t>(frames, value); }

struct MixCase {
    const char* name;
    uint32_t frames;
    std::function<void(Bench&)> setUp;
    std::function<void(const Bench&, const Output&)> check;
    bool planar = false;
};

const MixCase kMixCases[] = {
    {"SilenceAfterReset", 882,
     [](Bench& b) {
         b.song->channelCount = 16;
         b.song->mixGain = 652;
         for (auto& ch : b.song->channels) ch.mixVolume = 64;  // reset must silence this too
         resetChannels(b.song.get());
     },
     [](const Bench& b, const Output& out) {
         EXPECT_EQ(out.left, constant(882, 0));
         EXPECT_EQ(out.right, constant(882, 0));
         for (const auto& ch : b.song->channels) EXPECT_EQ(ch.phase, 882u);  // step 1 still advances
     }},
    {"OneFullChannel", 882, [](Bench& b) { b.voice(0, 127, 64, 254, 0); },
     [](const Bench& b, const Output& out) {
         EXPECT_EQ(out.left, constant(882, 16129));  // (127 * 64 * 254) >> 7
         EXPECT_EQ(out.right, constant(882, 0));
         EXPECT_EQ(channelPeak(b.song.get(), 0), 127 * 64);  // before pan and master gain
         for (int c = 1; c < kMaxChannels; ++c) EXPECT_EQ(channelPeak(b.song.get(), c), 0) << c;
     }},
    {"PeakIsTheLargestMagnitude", 640,
     [](Bench& b) {
         b.voice(0, 3, 40, 100, 100);
         b.loops[0][17] = -128;  // the negative extreme counts as 128
         b.voice(1, -5, 64, 0, 254);
         b.loops[1][600] = 99;
         b.voice(2, 127, 64, 0, 0);  // both gains 0: adds nothing, so no peak
     },
     [](const Bench& b, const Output&) {
         EXPECT_EQ(channelPeak(b.song.get(), 0), 128 * 40);
         EXPECT_EQ(channelPeak(b.song.get(), 1), 99 * 64);
         EXPECT_EQ(channelPeak(b.song.get(), 2), 0);
     }},
    {"MutedChannelIsSilentAndKeepsInStep", 1000,
     [](Bench& b) {
         b.voice(0, 127, 64, 254, 254);
         b.ring(0, 100, 0x8000);
         b.song->channels[0].phaseStep = 0x18000;
         b.voice(1, 10, 64, 128, 0);
         setChannelMuted(b.song.get(), 0, true);
     },
     [](const Bench& b, const Output& out) {
         EXPECT_EQ(out.left, constant(1000, 640));  // channel 1 alone: (10 * 64 * 128) >> 7
         EXPECT_EQ(out.right, constant(1000, 0));
         EXPECT_EQ(b.song->channels[0].phase, (220u << 16));  // as SilentChannelKeepsInStep
         EXPECT_EQ(b.song->channels[0].ringPhase, (500u << 16));
         EXPECT_EQ(b.song->channels[0].mixVolume, 64);  // the channel itself is left as it was
         EXPECT_EQ(channelPeak(b.song.get(), 0), 0);
         EXPECT_EQ(channelPeak(b.song.get(), 1), 10 * 64);
     }},
    {"OneFullChannelPlanar", 300, [](Bench& b) { b.voice(0, 127, 64, 0, 254); },
     [](const Bench&, const Output& out) {
         EXPECT_EQ(out.left, constant(300, 0));
         EXPECT_EQ(out.right, constant(300, 16129));
     },
     true},
    {"ClipsHigh", 882,
     [](Bench& b) {
         for (int c = 0; c < 3; ++c) b.voice(c, 127, 64, 254, 254);  // 48387 before the gain
     },
     [](const Bench&, const Output& out) {
         EXPECT_EQ(out.left, constant(882, 32767));
         EXPECT_EQ(out.right, constant(882, 32767));
     }},
    {"ClipsLow", 882,
     [](Bench& b) {
         for (int c = 0; c < 3; ++c) b.voice(c, -127, 64, 254, 254);
     },
     [](const Bench&, const Output& out) {
         EXPECT_EQ(out.left, constant(882, -32768));
         EXPECT_EQ(out.right, constant(882, -32768));
     }},
    {"ClipBoundary", 100,
     [](Bench& b) {
         // Left sums to 16384 and right to -16384; a gain of 512 doubles them: 32768 is clipped
         // to 32767, -32768 passes unchanged.
         b.voice(0, 127, 64, 254, 0);   // 16129
         b.voice(1, 127, 2, 128, 0);    // 254
         b.voice(2, 1, 1, 128, 0);      // 1
         b.voice(3, -127, 64, 0, 254);  // -16129
         b.voice(4, -127, 2, 0, 128);   // -254
         b.voice(5, -1, 1, 0, 128);     // -1
         b.song->channelCount = 6;
         b.song->mixGain = 512;
     },
     [](const Bench&, const Output& out) {
         EXPECT_EQ(out.left, constant(100, 32767));
         EXPECT_EQ(out.right, constant(100, -32768));
     }},
    {"RoundsTowardMinusInfinity", 882,
     [](Bench& b) {
         b.voice(0, -1, 1, 1, 0);  // contribution -1 >> 7 = -1, not 0
         b.voice(1, 1, 1, 0, 1);   // contribution +1 >> 7 = 0
     },
     [](const Bench&, const Output& out) {
         EXPECT_EQ(out.left, constant(882, -1));
         EXPECT_EQ(out.right, constant(882, 0));
     }},
    {"MixGainRoundsTowardMinusInfinity", 50,
     [](Bench& b) {
         b.voice(0, -1, 1, 1, 0);
         b.song->mixGain = 255;  // (-1 * 255) >> 8 = -1
     },
     [](const Bench&, const Output& out) { EXPECT_EQ(out.left, constant(50, -1)); }},
    {"RingMinus128TimesMinus128", 882,
     [](Bench& b) {
         b.voice(0, -128, 64, 254, 128);
         b.ring(0, -128);  // (16384 >> 7) = 128, then 128 * 64 = 8192
     },
     [](const Bench& b, const Output& out) {
         EXPECT_EQ(out.left, constant(882, 16256));                  // (8192 * 254) >> 7
         EXPECT_EQ(out.right, constant(882, 8192));                  // (8192 * 128) >> 7
         EXPECT_EQ(channelPeak(b.song.get(), 0), kChannelPeakFull);  // the ring product 128 at volume 64
     }},
    {"RingShiftRoundsDown", 64,
     [](Bench& b) {
         b.voice(0, -1, 1, 128, 0);
         b.ring(0, 1);  // (-1 * 1) >> 7 = -1, then -1 * 1 * 128 >> 7 = -1
     },
     [](const Bench&, const Output& out) { EXPECT_EQ(out.left, constant(64, -1)); }},
    {"GainZeroIsSilent", 882,
     [](Bench& b) {
         for (int c = 0; c < 4; ++c) b.voice(c, 127, 64, 254, 254);
         b.ring(1, -128);
         b.song->mixGain = 0;
     },
     [](const Bench&, const Output& out) {
         EXPECT_EQ(out.left, constant(882, 0));
         EXPECT_EQ(out.right, constant(882, 0));
     }},
    {"FitOfOneAtLastPosition", 2,
     [](Bench& b) {
         b.voice(0, 0, 64, 254, 0);
         b.loops[0][639] = 100;
         b.loops[0][0] = 50;
         b.song->channels[0].phase = 0x27FFFFF;
     },
     [](const Bench& b, const Output& out) {
         // One frame at index 639, then the position wraps to 0xFFFF and reads index 0.
         EXPECT_EQ(out.left, (std::vector<int16_t>{(100 * 64 * 254) >> 7, (50 * 64 * 254) >> 7}));
         EXPECT_EQ(b.song->channels[0].phase, 0x1FFFFu);
     }},
    {"PositionPastLoopEndIsStoredUnwrapped", 1,
     [](Bench& b) {
         b.voice(0, 0, 64, 254, 0);
         b.loops[0][639] = 100;
         b.song->channels[0].phase = 0x27FFFFF;
     },
     [](const Bench& b, const Output& out) {
         EXPECT_EQ(out.left, (std::vector<int16_t>{(100 * 64 * 254) >> 7}));
         EXPECT_EQ(b.song->channels[0].phase, 0x280FFFFu);  // the next call wraps it
     }},
    {"StoredPositionPastLoopEndWrapsOnEntry", 3,
     [](Bench& b) {
         b.voice(0, 0, 64, 254, 0);
         for (size_t i = 0; i < kLoopSamples; ++i) b.loops[0][i] = static_cast<int8_t>(i % 100);
         b.song->channels[0].phase = 0x280FFFF;  // index 0, fraction 0xFFFF
     },
     [](const Bench& b, const Output& out) {
         EXPECT_EQ(out.left, (std::vector<int16_t>{0, 127, 254}));  // indices 0, 1, 2
         EXPECT_EQ(b.song->channels[0].phase, 0x3FFFFu);
     }},
    {"RunsOf640And242", 882,
     [](Bench& b) {
         for (int c = 0; c < 4; ++c) {
             b.voice(c, 0, 64, 128, 0);
             Loop& loop = b.loops[static_cast<size_t>(c)];
             for (size_t i = 0; i < kLoopSamples; ++i)
                 loop[i] = static_cast<int8_t>(static_cast<int>(i % 64) * (c + 1) - 100);
         }
     },
     [](const Bench& b, const Output& out) {
         for (uint32_t f = 0; f < 882; ++f) {
             int32_t sum = 0;
             for (size_t c = 0; c < 4; ++c) sum += (b.loops[c][f % 640] * 64 * 128) >> 7;
             ASSERT_EQ(out.left[f], sum) << "frame " << f;
         }
         for (int c = 0; c < 4; ++c) EXPECT_EQ(b.song->channels[c].phase, 242u << 16);
     }},
    {"LargestStepGivesOneFrameRuns", 5,
     [](Bench& b) {
         b.voice(0, 0, 64, 254, 0);
         b.loops[0][3] = 7;
         b.song->channels[0].phase = 3 << 16;
         b.song->channels[0].phaseStep = kLoopEnd;  // every frame reads the same index
         b.voice(1, 0, 64, 254, 0);
         for (size_t i = 0; i < kLoopSamples; ++i) b.loops[1][i] = static_cast<int8_t>(i & 0x3F);
     },
     [](const Bench& b, const Output& out) {
         for (size_t f = 0; f < 5; ++f)
             EXPECT_EQ(out.left[f], ((7 + static_cast<int>(f)) * 64 * 254) >> 7) << "frame " << f;
         EXPECT_EQ(b.song->channels[0].phase, (3u << 16) + kLoopEnd);
         EXPECT_EQ(b.song->channels[1].phase, 5u << 16);
     }},
    {"ChannelsAboveCountUntouched", 882,
     [](Bench& b) {
         b.voice(0, 10, 64, 128, 128);
         for (int c = 4; c < kMaxChannels; ++c) {
             b.voice(c, 127, 64, 254, 254);
             b.ring(c, 100);
             b.song->channels[c].phase = 0x123456;
             b.song->channels[c].ringPhase = 0x654321;
         }
     },
     [](const Bench& b, const Output& out) {
         EXPECT_EQ(out.left, constant(882, 640));  // (10 * 64 * 128) >> 7
         for (int c = 4; c < kMaxChannels; ++c) {
             EXPECT_EQ(b.song->channels[c].phase, 0x123456u);
             EXPECT_EQ(b.song->channels[c].ringPhase, 0x654321u);
         }
     }},
    {"SilentChannelKeepsInStep", 1000,
     [](Bench& b) {
         b.voice(0, 127, 0, 254, 254);  // volume 0
         b.ring(0, 1, 0x8000);
         b.song->channels[0].phaseStep = 0x18000;
     },
     [](const Bench& b, const Output& out) {
         EXPECT_EQ(out.left, constant(1000, 0));
         EXPECT_EQ(channelPeak(b.song.get(), 0), 0);
         // 1000 * 1.5 = 1500 samples: two wraps, then 220 samples in.
         EXPECT_EQ(b.song->channels[0].phase, (220u << 16));
         EXPECT_EQ(b.song->channels[0].ringPhase, (500u << 16));
     }},
};

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class MixCaseTest : public ::testing::TestWithParam<std::tuple<MixCase, const MixPath*>> {
protected:
    void SetUp() override {
        if (!std::get<1>(GetParam())->supported()) GTEST_SKIP() << "processor lacks this path";
        pinMixPath(std::get<1>(GetParam()));
    }
    void TearDown() override { pinMixPath(nullptr); }
};

TEST_P(MixCaseTest, Mixes) {
    const MixCase& c = std::get<0>(GetParam());
    Bench bench;
    c.setUp(bench);
    const Output out = c.planar ? mixPlanar(bench.song.get(), c.frames) : mixInterleaved(bench.song.get(), c.frames);
    c.check(bench, out);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<MixCase, const MixPath*>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param)->name;
}

INSTANTIATE_TEST_SUITE_P(Mixer, MixCaseTest,
                         ::testing::Combine(::testing::ValuesIn(kMixCases), ::testing::ValuesIn(mixPaths())), caseName);

// The mixer writes back phase and ringPhase, and the channel peaks, and nothing else in the Song.
TEST(Mixer, WritesBackOnlyThePositions) {
    Bench bench;
    bench.song->channelCount = 16;
    for (int c = 0; c < kMaxChannels; ++c) {
        bench.voice(c, static_cast<int8_t>(c * 7 - 50), static_cast<uint8_t>(c * 4), 200, 30);
        bench.song->channels[c].phaseStep = static_cast<uint32_t>(1000 + 3000 * c);
        if (c % 3 == 0) bench.ring(c, 33, static_cast<uint32_t>(2000 + 100 * c));
    }
    auto before = std::make_unique<Song>(*bench.song);
    mixInterleaved(bench.song.get(), 882);
    for (int c = 0; c < kMaxChannels; ++c) {
        before->channels[c].phase = bench.song->channels[c].phase;
        before->channels[c].ringPhase = bench.song->channels[c].ringPhase;
        before->channelPeaks[c] = bench.song->channelPeaks[c];
    }
    EXPECT_EQ(std::memcmp(before.get(), bench.song.get(), sizeof(Song)), 0);
}

// ---- Vector path against scalar path ----

// The largest position the mixer can store back for a step: the last readable one plus a step.
uint32_t maxStoredPosition(uint32_t step) { return (kLoopEnd - 1) + step; }

// A random channel state within the mixer's preconditions, biased towards what the replay
// produces (steps below one sample per frame) but reaching the largest steps as well.
void randomVoice(std::mt19937& rng, Bench& b, size_t c) {
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    auto randomStep = [&]() -> uint32_t {
        switch (pick(0, 5)) {
            case 0:
                return pick(1, 64);
            case 1:
                return pick(0xF000, 0x10000);
            case 2:
                return pick(0x10001, kLoopEnd);
            case 3:
                return kLoopEnd;
            default:
                return pick(1539, 46646);  // the replay's range for periods 3424..113
        }
    };
    for (auto& s : b.loops[c]) s = static_cast<int8_t>(pick(0, 255));
    for (auto& s : b.rings[c]) s = static_cast<int8_t>(pick(0, 255));
    Channel& ch = b.song->channels[c];
    ch.phaseStep = randomStep();
    ch.phase = pick(0, maxStoredPosition(ch.phaseStep));
    ch.mixVolume = static_cast<uint8_t>(pick(0, 3) == 0 ? 0 : pick(0, 255));
    ch.gainLeft = pick(0, 254);
    ch.gainRight = pick(0, 3) == 0 ? 0 : pick(0, 254);
    if (pick(0, 2) == 0) {
        ch.ringMixSource = b.rings[c].data();
        ch.ringPhaseStep = randomStep();
        ch.ringPhase = pick(0, maxStoredPosition(ch.ringPhaseStep));
    } else {
        ch.ringMixSource = nullptr;
        ch.ringPhaseStep = pick(0, 5);
        ch.ringPhase = pick(0, 0xFFFFFFFF);  // ignored and kept while ring modulation is off
    }
}

class VectorPath : public ::testing::TestWithParam<const MixPath*> {
protected:
    void SetUp() override {
        if (!GetParam()->supported()) GTEST_SKIP() << "processor lacks this path";
    }
    void TearDown() override { pinMixPath(nullptr); }
};

// A random state as the replay makes them: volumes 0..64 and the steps of periods 3424..113, the
// states that the vector paths' fastest ways take (16-bit contributions, picked lanes).
void makeReplayLike(Bench& b, size_t c) {
    constexpr uint32_t kLowestStep = 1539;    // period 3424
    constexpr uint32_t kHighestStep = 46645;  // period 113
    auto inRange = [](uint32_t x) { return kLowestStep + x % (kHighestStep - kLowestStep + 1); };
    Channel& ch = b.song->channels[c];
    ch.mixVolume = static_cast<uint8_t>(ch.mixVolume % 65);
    ch.phaseStep = inRange(ch.phaseStep);
    ch.phase %= maxStoredPosition(ch.phaseStep) + 1;
    if (ch.ringMixSource != nullptr) {
        ch.ringPhaseStep = inRange(ch.ringPhaseStep);
        ch.ringPhase %= maxStoredPosition(ch.ringPhaseStep) + 1;
    }
}

// Mixes random states on the plain path and on the path under test, several calls in a row.
void compareOnRandomStates(const MixPath* path, uint32_t seed, bool replayLike) {
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 300; ++trial) {
        Bench scalar;
        scalar.song->channelCount = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 16)(rng));
        scalar.song->mixGain = std::uniform_int_distribution<uint32_t>(0, 652)(rng);
        scalar.song->mutedChannels = static_cast<uint16_t>(trial % 5 == 0 ? rng() : 0);
        setPeakMetering(scalar.song.get(), trial % 2 == 0);
        for (size_t c = 0; c < kMaxChannels; ++c) {
            randomVoice(rng, scalar, c);
            if (replayLike) makeReplayLike(scalar, c);
        }
        Bench vector;
        *vector.song = *scalar.song;
        vector.loops = scalar.loops;
        vector.rings = scalar.rings;
        for (size_t c = 0; c < kMaxChannels; ++c) {
            vector.song->channels[c].mixSource = vector.loops[c].data();
            if (scalar.song->channels[c].ringMixSource != nullptr)
                vector.song->channels[c].ringMixSource = vector.rings[c].data();
        }
        const bool planar = trial % 4 == 3;
        // Several calls in a row, so positions stored past the loop end are taken up again.
        for (int call = 0; call < 3; ++call) {
            const uint32_t frames = std::uniform_int_distribution<uint32_t>(1, 2500)(rng);
            pinMixPath(&scalarMixPath());
            const Output want =
                planar ? mixPlanar(scalar.song.get(), frames) : mixInterleaved(scalar.song.get(), frames);
            pinMixPath(path);
            const Output got =
                planar ? mixPlanar(vector.song.get(), frames) : mixInterleaved(vector.song.get(), frames);
            pinMixPath(nullptr);
            ASSERT_EQ(got.left, want.left) << "trial " << trial << " call " << call;
            ASSERT_EQ(got.right, want.right) << "trial " << trial << " call " << call;
            for (int c = 0; c < kMaxChannels; ++c) {
                ASSERT_EQ(vector.song->channels[c].phase, scalar.song->channels[c].phase)
                    << "trial " << trial << " call " << call << " channel " << c;
                ASSERT_EQ(vector.song->channels[c].ringPhase, scalar.song->channels[c].ringPhase)
                    << "trial " << trial << " call " << call << " channel " << c;
                ASSERT_EQ(vector.song->channelPeaks[c], scalar.song->channelPeaks[c])
                    << "trial " << trial << " call " << call << " channel " << c;
            }
        }
    }
}

TEST_P(VectorPath, MatchesScalarOnRandomStates) { compareOnRandomStates(GetParam(), 20240601, false); }

TEST_P(VectorPath, MatchesScalarOnReplayLikeStates) { compareOnRandomStates(GetParam(), 20261225, true); }

INSTANTIATE_TEST_SUITE_P(MixPaths, VectorPath, ::testing::ValuesIn(mixPaths().begin() + 1, mixPaths().end()),
                         [](const ::testing::TestParamInfo<const MixPath*>& each) {
                             return std::string(each.param->name);
                         });

// The table: the plain path first and always supported, names unique, a kernel behind every
// supported path; auto is the last supported one, and a name chooses only a path that runs here.
TEST(MixPaths, TableAndChoice) {
    ASSERT_FALSE(mixPaths().empty());
    EXPECT_EQ(mixPaths()[0], &scalarMixPath());
    EXPECT_TRUE(scalarMixPath().supported());
    const MixPath* fastest = nullptr;
    for (const MixPath* path : mixPaths()) {
        EXPECT_EQ(findMixPath(path->name), path);
        if (path->supported()) {
            EXPECT_NE(path->kernel, nullptr) << path->name;
            fastest = path;
        }
    }
    EXPECT_EQ(findMixPath("fast"), nullptr);
    EXPECT_EQ(chooseMixPath("auto"), MixChoice::Chosen);
    EXPECT_EQ(&activeMixPath(), fastest);
    for (const MixPath* path : mixPaths()) {
        EXPECT_EQ(chooseMixPath(path->name), path->supported() ? MixChoice::Chosen : MixChoice::Unsupported)
            << path->name;
        if (path->supported()) {
            EXPECT_EQ(&activeMixPath(), path);
        }
    }
    EXPECT_EQ(chooseMixPath("scalar"), MixChoice::Chosen);
    EXPECT_EQ(chooseMixPath("SSE2"), MixChoice::Unknown);  // names are exact
    EXPECT_EQ(chooseMixPath("bogus"), MixChoice::Unknown);
    EXPECT_EQ(&activeMixPath(), &scalarMixPath());  // a refused name changes nothing
    pinMixPath(fastest);
    EXPECT_EQ(&activeMixPath(), fastest);  // a pin goes before the chosen path
    pinMixPath(nullptr);
    EXPECT_EQ(&activeMixPath(), &scalarMixPath());
    EXPECT_EQ(chooseMixPath(nullptr), MixChoice::Chosen);
    EXPECT_EQ(chooseMixPath(""), MixChoice::Chosen);
    EXPECT_EQ(&activeMixPath(), fastest);
#if defined(__x86_64__)
    EXPECT_TRUE(findMixPath("sse2")->supported());  // every x86-64 processor has it
    EXPECT_FALSE(findMixPath("neon")->supported());
#elif defined(__aarch64__)
    EXPECT_TRUE(findMixPath("neon")->supported());
    EXPECT_FALSE(findMixPath("sse2")->supported());
    EXPECT_FALSE(findMixPath("avx2")->supported());
    EXPECT_FALSE(findMixPath("avx512")->supported());
#endif
}

}  // namespace
}  // namespace tickplay
