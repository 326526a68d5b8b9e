// The per-tick channel update: hard cuts, envelope stages, square and filter modulation, the
// noise offsets, square rendering, final period and volume, portamento and vibrato.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/module/channel.h"
#include "engine/module/song.h"
#include "engine/replay/frame.h"
#include "engine/waves/wave_bank.h"
#include "support/replay_fixture.h"

namespace tickplay {
namespace {

using frametest::followChannelZero;
using frametest::loadDesc;
using frametest::loadRows;
using frametest::moduleWithTracks;
using frametest::silentSong;
using frametest::steadyInstrument;

constexpr uint8_t kTempoCommand = 0xF;
constexpr uint8_t kExtendedCommand = 0xE;
constexpr uint8_t kJumpCommand = 0xB;

int32_t noteVolumeOf(const Channel& ch) { return ch.noteVolume; }
int32_t envLevelOf(const Channel& ch) { return ch.envLevel; }

// ---------------------------------------------------------------------------------------------
// Hard cut: row 0 triggers an instrument with a hard cut, row 1 decides whether it falls.

struct HardCutCase {
    const char* name;
    uint8_t cutFrames;  // the instrument's hardCutFrames
    bool release;
    uint8_t tempo;
    image::Row nextRow;
    std::vector<int32_t> noteVolume;     // frames 0.. of row 0
    std::vector<int32_t> envLevel;       // the same frames
    std::vector<int32_t> hardCutFrames;  // the same frames
};

class HardCut : public testing::TestWithParam<HardCutCase> {};

TEST_P(HardCut, FallsBeforeTheRowEnds) {
    const HardCutCase& c = GetParam();
    image::InstrumentDesc ins = steadyInstrument();
    ins.hardCutFrames = c.cutFrames;
    ins.hardCutRelease = c.release;
    ins.releaseVolume = 40;
    const std::vector<image::Row> track = {{25, 1, kTempoCommand, c.tempo}, c.nextRow};
    SongPtr song = loadRows(track, {ins});
    ASSERT_NE(song, nullptr);
    const int frames = static_cast<int>(c.noteVolume.size());
    std::vector<int32_t> volume, level, armed;
    for (int f = 0; f < frames; ++f) {
        playTick(song.get());
        volume.push_back(song->channels[0].noteVolume);
        level.push_back(song->channels[0].envLevel);
        armed.push_back(song->channels[0].hardCutFrames);
    }
    EXPECT_EQ(volume, c.noteVolume);
    EXPECT_EQ(level, c.envLevel);
    EXPECT_EQ(armed, c.hardCutFrames);
}

const std::vector<int32_t> kFull6(6, 64);
const std::vector<int32_t> kLevel6(6, 16384);

INSTANTIATE_TEST_SUITE_P(
    Scenarios, HardCut,
    testing::Values(
        // Armed on frame 0, disarmed on frame 1, falls on frame 4 of a 6-tick row.
        HardCutCase{"SilencesOnFrameFour", 2, false, 6, {0, 1}, {64, 64, 64, 64, 0, 0}, kLevel6, {2, 0, 0, 0, 0, 0}},
        // The release takes its first step on the frame of the cut: 2 frames from 64 to 40.
        HardCutCase{"ReleasesOverTheLastTwoFrames",
                    2,
                    true,
                    6,
                    {0, 1},
                    kFull6,
                    {16384, 16384, 16384, 16384, 13312, 10240},
                    {2, 0, 0, 0, 0, 0}},
        // The next row's note plays no part: no instrument, no cut.
        HardCutCase{"NoteWithoutInstrumentDoesNotCut", 2, false, 6, {30, 0}, kFull6, kLevel6, {2, 2, 2, 2, 2, 2}},
        // Only the instrument byte counts: a number above the instrument count still cuts.
        HardCutCase{
            "InstrumentAboveCountStillCuts", 2, false, 6, {0, 9}, {64, 64, 64, 64, 0, 0}, kLevel6, {2, 0, 0, 0, 0, 0}},
        // Tempo 3 below hardCutFrames 5: the cut fires on every frame, each time restarting a
        // 3-frame release from the current level toward 40 * 256.
        HardCutCase{
            "ShortRowRestartsTheReleaseEveryFrame", 5, true, 3, {0, 1}, {64, 64, 64}, {3413, 5688, 7205}, {5, 5, 5}}),
    [](const testing::TestParamInfo<HardCutCase>& each) { return std::string(each.param.name); });

// An ECx row that triggers an instrument asking for a release, on a channel where no hard cut
// was ever armed: the release would last 0 frames, so the envelope ends at once.
TEST(HardCut, ZeroFrameReleaseEndsAtOnce) {
    image::InstrumentDesc ins = steadyInstrument();
    ins.hardCutRelease = true;
    ins.releaseVolume = 20;
    SongPtr song = loadRows({{25, 1, kExtendedCommand, 0xC2}}, {ins});
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(followChannelZero(song.get(), 6, envLevelOf),
              (std::vector<int32_t>{16384, 16384, 5120, 5120, 5120, 5120}));
    const Channel& ch = song->channels[0];
    EXPECT_EQ(ch.envAttackFrames, 0);
    EXPECT_EQ(ch.envDecayFrames, 0);
    EXPECT_EQ(ch.envSustainFrames, 0);
    EXPECT_EQ(ch.envReleaseFrames, 0);
    EXPECT_EQ(ch.noteVolume, 64);
    EXPECT_EQ(ch.noteCutActive, 0);
}

// On the last row of a track the look-ahead reads row 0 of the track the following position
// gives the channel, whatever break or jump is pending.
struct LastRowCase {
    const char* name;
    image::Row nextTrackRow0;
    image::Row lastRow;
    bool cuts;
};

class HardCutLastRow : public testing::TestWithParam<LastRowCase> {};

TEST_P(HardCutLastRow, LooksAtTheFollowingPosition) {
    const LastRowCase& c = GetParam();
    image::InstrumentDesc ins = steadyInstrument();
    ins.hardCutFrames = 2;
    const std::vector<image::Row> first = {{25, 1}, {}, {}, c.lastRow};
    const std::vector<image::Row> second = {c.nextTrackRow0};
    image::ModuleDesc desc = moduleWithTracks({first, second}, 4);
    desc.instruments = {ins};
    SongPtr song = loadDesc(desc);
    ASSERT_NE(song, nullptr);
    // Rows 0..2 take ticks 1..18; the last row's frame 5 is tick 24.
    const std::vector<int32_t> volume = followChannelZero(song.get(), 24, noteVolumeOf);
    EXPECT_EQ(volume[17], 64);
    EXPECT_EQ(volume[23], c.cuts ? 0 : 64);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, HardCutLastRow,
    testing::Values(LastRowCase{"InstrumentAtNextTrackStart", {0, 1}, {}, true},
                    LastRowCase{"NoteOnlyAtNextTrackStart", {30, 0}, {}, false},
                    // B00 jumps back to position 0, whose row 0 names the instrument: not looked at.
                    LastRowCase{"PendingJumpIsIgnored", {}, {0, 0, kJumpCommand, 0x00}, false},
                    LastRowCase{"PendingJumpStillCuts", {0, 1}, {0, 0, kJumpCommand, 0x00}, true}),
    [](const testing::TestParamInfo<LastRowCase>& each) { return std::string(each.param.name); });

// ---------------------------------------------------------------------------------------------
// Envelope: one stage per frame; a stage of 0 frames is skipped; every stage ends exactly on
// its target, whatever the truncated steps added up to.

struct EnvelopeCase {
    const char* name;
    uint8_t attackFrames, attackVolume, decayFrames, decayVolume, sustainFrames, releaseFrames, releaseVolume;
    std::vector<int32_t> level;  // envLevel on frames 0..
};

class Envelope : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(Envelope, StagesEndOnTheirTargets) {
    const EnvelopeCase& c = GetParam();
    image::InstrumentDesc ins;
    ins.name = "env";
    ins.attackFrames = c.attackFrames;
    ins.attackVolume = c.attackVolume;
    ins.decayFrames = c.decayFrames;
    ins.decayVolume = c.decayVolume;
    ins.sustainFrames = c.sustainFrames;
    ins.releaseFrames = c.releaseFrames;
    ins.releaseVolume = c.releaseVolume;
    SongPtr song = loadRows({{25, 1, kTempoCommand, 16}}, {ins});
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(followChannelZero(song.get(), static_cast<int>(c.level.size()), envLevelOf), c.level);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, Envelope,
    testing::Values(
        // Attack 12800 / 3 = 4266 per frame, ends on 12800; the decay of 0 frames is skipped;
        // sustain holds 2 frames; the release step is measured from the decay volume (30), not
        // from the level, and the stage still ends on 10 * 256.
        EnvelopeCase{"AttackSustainRelease",
                     3,
                     50,
                     0,
                     30,
                     2,
                     4,
                     10,
                     {4266, 8532, 12800, 12800, 12800, 11520, 10240, 8960, 2560, 2560}},
        // -64 * 256 / 3 truncates to -5461; the third frame lands on 0 exactly.
        EnvelopeCase{"TruncatedDecayLandsOnTarget", 1, 64, 3, 0, 0, 0, 0, {16384, 10923, 5462, 0, 0}},
        // The attack of 0 frames is skipped: the decay starts from the trigger's level 0 with a
        // step measured from 64, and its end puts the level on 32 * 256.
        EnvelopeCase{"SkippedAttackDecaysFromZero", 0, 64, 2, 32, 1, 0, 0, {-4096, 8192, 8192, 8192}},
        EnvelopeCase{"NoStagesHoldsZero", 0, 64, 0, 64, 0, 0, 0, {0, 0, 0}}),
    [](const testing::TestParamInfo<EnvelopeCase>& each) { return std::string(each.param.name); });

// ---------------------------------------------------------------------------------------------
// Filter modulation, switched on by the script's first entry on the trigger frame, from filter
// position 32.

struct FilterModCase {
    const char* name;
    uint8_t filterLow, filterHigh, filterSpeed;
    uint8_t switchParam;             // script command 4: 0x10 upwards, 0xF0 downwards
    std::vector<int32_t> filterPos;  // frames 0..
};

class FilterModulation : public testing::TestWithParam<FilterModCase> {};

TEST_P(FilterModulation, MovesAtItsRate) {
    const FilterModCase& c = GetParam();
    image::InstrumentDesc ins = steadyInstrument();
    ins.filterLow = c.filterLow;
    ins.filterHigh = c.filterHigh;
    ins.filterSpeed = c.filterSpeed;
    ins.script = {{.waveform = 1, .command = 4, .param = c.switchParam}};
    SongPtr song = loadRows({{25, 1, kTempoCommand, 16}}, {ins});
    ASSERT_NE(song, nullptr);
    const auto filterPosOf = [](const Channel& ch) { return int32_t{ch.filterPos}; };
    EXPECT_EQ(followChannelZero(song.get(), static_cast<int>(c.filterPos.size()), filterPosOf), c.filterPos);
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndLimits, FilterModulation,
    testing::Values(
        // Speeds 0, 1, 2 move 5, 4, 3 positions per frame, turning at the limit mid-frame.
        FilterModCase{"Speed0MovesFive", 10, 50, 0, 0x10, {37, 42, 47, 48, 43}},
        FilterModCase{"Speed1MovesFour", 10, 50, 1, 0x10, {36, 40, 44, 48, 48}},
        FilterModCase{"Speed2MovesThree", 10, 50, 2, 0x10, {35, 38, 41, 44, 47}},
        FilterModCase{"Speed3MovesOne", 10, 50, 3, 0x10, {33, 34, 35, 36, 37}},
        FilterModCase{"Speed4MovesOne", 10, 50, 4, 0x10, {33, 34, 35, 36, 37}},
        FilterModCase{"Speed5MovesEveryOtherFrame", 10, 50, 5, 0x10, {33, 33, 34, 34, 35}},
        FilterModCase{"Speed7MovesEveryFourthFrame", 10, 50, 7, 0x10, {33, 33, 33, 33, 34}},
        // Strictly inside the limits the script's direction holds.
        FilterModCase{"InsideKeepsScriptDirection", 10, 50, 3, 0xF0, {31, 30, 29, 28, 27}},
        // Starting below the range: heads up whatever the script asked, passes the lower limit
        // 40 without turning, turns at 60.
        FilterModCase{"SlidesInFromBelow", 40, 60, 0, 0xF0, {37, 42, 47, 52, 57, 58}},
        // Starting above the range: heads down, passes 20, turns at 5.
        FilterModCase{"SlidesInFromAbove", 5, 20, 0, 0x10, {27, 22, 17, 12, 7, 8}},
        // A limit beyond 63 is never reached: the position is clamped at the end of each step.
        FilterModCase{"ClampedWhenLimitIsOutside", 127, 50, 0, 0x10, {37, 42, 47, 52, 57, 62, 63, 63}}),
    [](const testing::TestParamInfo<FilterModCase>& each) { return std::string(each.param.name); });

// ---------------------------------------------------------------------------------------------
// Square modulation, switched on by the script's first entry together with the square
// waveform and a start width. Wave length 5, so widths are square numbers.

struct SquareModCase {
    const char* name;
    uint8_t squareLow, squareHigh, squareSpeed;
    uint8_t startWidth;
    uint8_t switchParam;               // script command 4: 0x01 upwards, 0x0F downwards
    std::vector<int32_t> squareWidth;  // frames 0..
};

class SquareModulation : public testing::TestWithParam<SquareModCase> {};

TEST_P(SquareModulation, MovesAtItsRate) {
    const SquareModCase& c = GetParam();
    image::InstrumentDesc ins = steadyInstrument();
    ins.waveLength = 5;
    ins.squareLow = c.squareLow;
    ins.squareHigh = c.squareHigh;
    ins.squareSpeed = c.squareSpeed;
    ins.script = {{.waveform = 3, .command = 3, .param = c.startWidth, .command2 = 4, .param2 = c.switchParam}};
    SongPtr song = loadRows({{25, 1, kTempoCommand, 16}}, {ins});
    ASSERT_NE(song, nullptr);
    const auto widthOf = [](const Channel& ch) { return int32_t{ch.squareWidth}; };
    EXPECT_EQ(followChannelZero(song.get(), static_cast<int>(c.squareWidth.size()), widthOf), c.squareWidth);
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndLimits, SquareModulation,
    testing::Values(SquareModCase{"Speed0StepsEveryFrame", 10, 30, 0, 20, 0x01, {21, 22, 23, 24, 25}},
                    SquareModCase{"Speed1StepsEveryFrame", 10, 30, 1, 20, 0x01, {21, 22, 23, 24, 25}},
                    SquareModCase{"Speed3StepsEveryThirdFrame", 10, 30, 3, 20, 0x01, {21, 21, 21, 22, 22, 22, 23}},
                    SquareModCase{"TurnsAtTheUpperLimit", 10, 22, 1, 20, 0x01, {21, 22, 21, 20}},
                    SquareModCase{"InsideKeepsScriptDirection", 10, 30, 1, 20, 0x0F, {19, 18, 17}},
                    // From below: heads up whatever the script asked and passes 10 without turning.
                    SquareModCase{"SlidesInFromBelow", 10, 30, 1, 5, 0x0F, {6, 7, 8, 9, 10, 11, 12}},
                    // From above: heads down and passes 30 without turning.
                    SquareModCase{
                        "SlidesInFromAbove", 10, 30, 1, 40, 0x01, {39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28}}),
    [](const testing::TestParamInfo<SquareModCase>& each) { return std::string(each.param.name); });

// ---------------------------------------------------------------------------------------------
// Square rendering: the channel's width becomes a square number of the current filter variant,
// sampled over the whole 128-sample square at any wave length.

struct SquareRenderCase {
    uint16_t waveLengthCode;
    int16_t squareWidth;
    int lowSamples;  // leading -128 samples in the rendered 4 << code; the rest are +127
};

class SquareRendering : public testing::TestWithParam<SquareRenderCase> {};

TEST_P(SquareRendering, RendersTheSquareNumber) {
    const SquareRenderCase& c = GetParam();
    SongPtr song = silentSong();
    ASSERT_NE(song, nullptr);
    Channel& ch = song->channels[0];
    ch.waveform = 2;
    ch.waveLengthCode = c.waveLengthCode;
    ch.squareWidth = c.squareWidth;
    ch.filterPos = 32;
    updateChannelFrame(song.get(), &ch);
    const int length = waveLength(c.waveLengthCode);
    std::vector<int32_t> rendered(ch.squareBuffer, ch.squareBuffer + length);
    std::vector<int32_t> expected(static_cast<size_t>(length), 127);
    for (int i = 0; i < c.lowSamples; ++i) expected[static_cast<size_t>(i)] = -128;
    EXPECT_EQ(rendered, expected);
    EXPECT_EQ(ch.waveSourcePtr, ch.squareBuffer);
    EXPECT_EQ(ch.waveDirty, 1);
}

INSTANTIATE_TEST_SUITE_P(Widths, SquareRendering,
                         testing::Values(SquareRenderCase{5, 40, 80},   // mirrored: square 24
                                         SquareRenderCase{5, 32, 64},   // half and half
                                         SquareRenderCase{5, 0, 126},   // renders like square 1
                                         SquareRenderCase{5, -3, 126},  // likewise
                                         SquareRenderCase{0, 1, 2},     // square 32 at 0, 32, 64, 96
                                         SquareRenderCase{3, 4, 24},    // square 16, every 4th sample
                                         // A width that ran away from its limits: 2049 << 5 is
                                         // worked out in 32 bits and renders square 1 (in 16
                                         // bits it would wrap to square 32).
                                         SquareRenderCase{0, 2049, 4}));

// The waveSource[2] slot is shared: each channel's choice points at its own square.
TEST(SquareRendering, SharedSlotServesEachChannelInTurn) {
    SongPtr song = silentSong();
    ASSERT_NE(song, nullptr);
    for (int i = 0; i < 2; ++i) {
        Channel& ch = song->channels[i];
        ch.waveform = 2;
        ch.waveLengthCode = 5;
        ch.squareWidth = static_cast<int16_t>(8 + 16 * i);
        ch.filterPos = 32;
        updateChannelFrame(song.get(), &ch);
    }
    EXPECT_EQ(song->channels[0].waveSourcePtr, song->channels[0].squareBuffer);
    EXPECT_EQ(song->channels[1].waveSourcePtr, song->channels[1].squareBuffer);
    EXPECT_EQ(song->waveSource[2], song->channels[1].squareBuffer);
    EXPECT_EQ(song->channels[0].squareBuffer[127 - 16], -128);
    EXPECT_EQ(song->channels[1].squareBuffer[127 - 16], 127);
}

// ---------------------------------------------------------------------------------------------
// Noise: a new read offset on every frame, from the channel's own generator.

struct NoiseCase {
    const char* name;
    uint8_t filterPos;  // script command 0 parameter, 0 = stay unfiltered
};

class NoiseOffsets : public testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseOffsets, FollowTheSequenceAfterAReset) {
    image::InstrumentDesc ins = steadyInstrument();
    ins.script = {{.waveform = 4, .command = 0, .param = GetParam().filterPos}};
    SongPtr song = loadRows({{25, 1, kTempoCommand, 16}}, {ins});
    ASSERT_NE(song, nullptr);
    const int32_t pos = GetParam().filterPos == 0 ? 32 : GetParam().filterPos;
    const int8_t* noise = song->waveSource[3] + (pos - 32) * kWaveBlockSize;
    std::vector<int32_t> offsets;
    for (int t = 0; t < 15; ++t) {
        playTick(song.get());
        offsets.push_back(static_cast<int32_t>(song->channels[0].waveSourcePtr - noise));
    }
    EXPECT_EQ(offsets,
              (std::vector<int32_t>{128, 26, 1038, 1050, 1058, 78, 1050, 1050, 72, 1050, 1050, 80, 1050, 1050, 80}));
}

INSTANTIATE_TEST_SUITE_P(Variants, NoiseOffsets,
                         testing::Values(NoiseCase{"Unfiltered", 0}, NoiseCase{"FilterPosition40", 40},
                                         NoiseCase{"FilterPosition1", 1}),
                         [](const testing::TestParamInfo<NoiseCase>& each) { return std::string(each.param.name); });

// ---------------------------------------------------------------------------------------------
// Final period and ring period: note to period, offsets added, 16-bit wrap, then the clamp.

struct PeriodCase {
    const char* name;
    uint16_t rowNote;
    uint16_t note;  // scriptNote, or ringNote
    bool fixed;
    int16_t transpose, transposeOverride, slideOffset, scriptSlideOffset, vibratoOffset;
    int16_t period;
};

class FinalPeriod : public testing::TestWithParam<PeriodCase> {};

void setUpPeriod(Channel* ch, const PeriodCase& c) {
    ch->rowNote = c.rowNote;
    ch->transpose = c.transpose;
    ch->transposeOverride = c.transposeOverride;
    ch->slideOffset = c.slideOffset;
    ch->scriptSlideOffset = c.scriptSlideOffset;
    ch->vibratoOffset = c.vibratoOffset;
}

TEST_P(FinalPeriod, OfTheChannelNote) {
    const PeriodCase& c = GetParam();
    SongPtr song = silentSong();
    ASSERT_NE(song, nullptr);
    Channel& ch = song->channels[0];
    setUpPeriod(&ch, c);
    ch.scriptNote = c.note;
    ch.fixedNote = c.fixed ? 1 : 0;
    updateChannelFrame(song.get(), &ch);
    EXPECT_EQ(ch.outPeriod, c.period);
}

TEST_P(FinalPeriod, OfTheRingNote) {
    const PeriodCase& c = GetParam();
    SongPtr song = silentSong();
    ASSERT_NE(song, nullptr);
    Channel& ch = song->channels[0];
    setUpPeriod(&ch, c);
    ch.ringNote = static_cast<int16_t>(c.note);
    ch.ringFixed = c.fixed ? 1 : 0;
    ch.ringSourcePtr = song->waveSource[0];
    updateChannelFrame(song.get(), &ch);
    EXPECT_EQ(ch.ringPeriod, c.period);
}

constexpr int16_t kNone = kNoTransposeOverride;

INSTANTIATE_TEST_SUITE_P(Notes, FinalPeriod,
                         testing::Values(
                             // A script that never sets a note plays one semitone below the row note.
                             PeriodCase{"NoScriptNotePlaysSemitoneBelow", 25, 0, false, 0, kNone, 0, 0, 0, 906},
                             PeriodCase{"RelativeOneIsTheRowNote", 25, 1, false, 0, kNone, 0, 0, 0, 856},
                             PeriodCase{"TransposeAdds", 25, 1, false, 12, kNone, 0, 0, 0, 428},
                             PeriodCase{"OverrideReplacesTranspose", 25, 1, false, 12, -12, 0, 0, 0, 1712},
                             PeriodCase{"AllOffsetsAdd", 25, 1, false, 0, kNone, 500, -8, 3, 1351},
                             // A note sum of 0 or less reads period 0, clamped to 113; above 60 plays note 60.
                             PeriodCase{"SumBelowOneClampsToShortest", 1, 1, false, -5, kNone, 0, 0, 0, 113},
                             PeriodCase{"SumAboveSixtyPlaysNoteSixty", 50, 21, false, 0, kNone, 100, 0, 0, 213},
                             // A fixed note ignores transpose and portamento, follows script slide and vibrato.
                             PeriodCase{"FixedNoteIgnoresTransposeAndSlide", 25, 37, true, 12, kNone, 500, -8, 3, 423},
                             PeriodCase{"ClampsToLongest", 1, 1, false, 0, kNone, 5000, 0, 0, 3424},
                             // 3424 + 30000 wraps to -32112 in 16 bits before the clamp.
                             PeriodCase{"SumWrapsBeforeClamp", 1, 1, false, 0, kNone, 30000, 0, 0, 113}),
                         [](const testing::TestParamInfo<PeriodCase>& each) { return std::string(each.param.name); });

// ---------------------------------------------------------------------------------------------
// Final volume: envelope x note x script x channel volume, each product scaled down in turn.

struct VolumeCase {
    int32_t envLevel;
    int16_t noteVolume;
    uint16_t scriptVolume;
    uint8_t channelVolume;
    int16_t outVolume;
};

class FinalVolume : public testing::TestWithParam<VolumeCase> {};

TEST_P(FinalVolume, MultipliesTheFour) {
    const VolumeCase& c = GetParam();
    SongPtr song = silentSong();
    ASSERT_NE(song, nullptr);
    Channel& ch = song->channels[0];
    ch.envLevel = c.envLevel;
    ch.noteVolume = c.noteVolume;
    ch.scriptVolume = c.scriptVolume;
    ch.channelVolume = c.channelVolume;
    updateChannelFrame(song.get(), &ch);
    EXPECT_EQ(ch.outVolume, c.outVolume);
}

INSTANTIATE_TEST_SUITE_P(Products, FinalVolume,
                         testing::Values(VolumeCase{16384, 64, 64, 64, 64}, VolumeCase{8192, 64, 64, 64, 32},
                                         VolumeCase{16384, 32, 64, 64, 32}, VolumeCase{16384, 64, 32, 64, 32},
                                         VolumeCase{16384, 64, 64, 32, 32}, VolumeCase{16383, 64, 64, 64, 63},
                                         // Each product truncates: 63, then 62, then 61.
                                         VolumeCase{16384, 63, 63, 63, 61},
                                         // The volume slide step clamps noteVolume into 0..64 first.
                                         VolumeCase{16384, 90, 64, 64, 64}));

// ---------------------------------------------------------------------------------------------
// Portamento and vibrato, on a channel set up by hand.

struct SlideCase {
    const char* name;
    int16_t slideOffset, slideTarget, slideSpeed, slideToTarget;
    std::vector<int32_t> offsets;      // slideOffset after frames 0..
    std::vector<int32_t> periodDirty;  // periodDirty after the same frames
};

class Portamento : public testing::TestWithParam<SlideCase> {};

TEST_P(Portamento, MovesTowardItsTarget) {
    const SlideCase& c = GetParam();
    SongPtr song = silentSong();
    ASSERT_NE(song, nullptr);
    Channel& ch = song->channels[0];
    ch.slideActive = 1;
    ch.slideOffset = c.slideOffset;
    ch.slideTarget = c.slideTarget;
    ch.slideSpeed = c.slideSpeed;
    ch.slideToTarget = c.slideToTarget;
    std::vector<int32_t> offsets, dirty;
    for (size_t f = 0; f < c.offsets.size(); ++f) {
        ch.periodDirty = 0;
        updateChannelFrame(song.get(), &ch);
        offsets.push_back(ch.slideOffset);
        dirty.push_back(ch.periodDirty);
    }
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(dirty, c.periodDirty);
}

INSTANTIATE_TEST_SUITE_P(Slides, Portamento,
                         testing::Values(SlideCase{"LandsOnTargetWithoutCrossing", 0, 4, 10, 1, {4, 4, 4}, {1, 0, 0}},
                                         SlideCase{"StepsDownToTarget", 0, -7, 3, 1, {-3, -6, -7, -7}, {1, 1, 1, 0}},
                                         SlideCase{"FreeSlideHasNoBound", 0, 0, -5, 0, {-5, -10, -15}, {1, 1, 1}}),
                         [](const testing::TestParamInfo<SlideCase>& each) { return std::string(each.param.name); });

TEST(Vibrato, OffsetFloorsAndFreezesAtDepthZero) {
    SongPtr song = silentSong();
    ASSERT_NE(song, nullptr);
    Channel& ch = song->channels[0];
    ch.vibratoDepth = 1;
    ch.vibratoDelay = 1;
    ch.vibratoPhase = 33;  // table entry -24
    ch.vibratoSpeed = 2;
    updateChannelFrame(song.get(), &ch);  // the delay frame
    EXPECT_EQ(ch.vibratoOffset, 0);
    EXPECT_EQ(ch.vibratoPhase, 33);
    updateChannelFrame(song.get(), &ch);
    EXPECT_EQ(ch.vibratoOffset, -1);  // -24 >> 7 rounds down
    EXPECT_EQ(ch.vibratoPhase, 35);
    ch.vibratoDepth = 0;
    updateChannelFrame(song.get(), &ch);
    EXPECT_EQ(ch.vibratoOffset, -1);
    EXPECT_EQ(ch.vibratoPhase, 35);
}

}  // namespace
}  // namespace tickplay
