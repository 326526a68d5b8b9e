// Instrument script commands, one table per command family on a channel set up by hand, and
// the script's timing through the frame update.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/module/channel.h"
#include "engine/module/instrument.h"
#include "engine/module/song.h"
#include "engine/replay/frame.h"
#include "engine/replay/script.h"
#include "engine/waves/wave_bank.h"
#include "support/replay_fixture.h"

namespace tickplay {
namespace {

using frametest::silentSong;

class ScriptCommand : public testing::Test {
protected:
    void SetUp() override {
        song = silentSong();
        ASSERT_NE(song, nullptr);
        ch = &song->channels[0];
    }
    void run(uint32_t command, uint32_t param) { applyScriptCommand(song.get(), ch, command, param); }

    SongPtr song;
    Channel* ch = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Command 12: note volume 0..64, script volume 80..144, channel volume 160..224, gaps ignored.

struct VolumeCase {
    uint32_t param;
    int noteVolume, scriptVolume, channelVolume;
};

class ScriptVolume : public ScriptCommand, public testing::WithParamInterface<VolumeCase> {};

TEST_P(ScriptVolume, SetsTheVolumeOfItsRange) {
    const VolumeCase& c = GetParam();
    ch->noteVolume = 10;
    ch->scriptVolume = 20;
    ch->channelVolume = 30;
    run(12, c.param);
    EXPECT_EQ(ch->noteVolume, c.noteVolume);
    EXPECT_EQ(ch->scriptVolume, c.scriptVolume);
    EXPECT_EQ(ch->channelVolume, c.channelVolume);
}

INSTANTIATE_TEST_SUITE_P(AllRanges, ScriptVolume,
                         testing::Values(VolumeCase{0x00, 0, 20, 30}, VolumeCase{0x20, 32, 20, 30},
                                         VolumeCase{0x40, 64, 20, 30}, VolumeCase{0x41, 10, 20, 30},
                                         VolumeCase{0x4F, 10, 20, 30}, VolumeCase{0x50, 10, 0, 30},
                                         VolumeCase{0x70, 10, 32, 30}, VolumeCase{0x90, 10, 64, 30},
                                         VolumeCase{0x91, 10, 20, 30}, VolumeCase{0x9F, 10, 20, 30},
                                         VolumeCase{0xA0, 10, 20, 0}, VolumeCase{0xE0, 10, 20, 64},
                                         VolumeCase{0xE1, 10, 20, 30}, VolumeCase{0xFF, 10, 20, 30}));

// The script's 80..144 range is this channel's script volume, never the other channels'.
TEST_F(ScriptCommand, ScriptVolumeLeavesOtherChannelsAlone) {
    run(12, 0x60);
    EXPECT_EQ(song->channels[1].scriptVolume, 0);
    EXPECT_EQ(song->channels[1].channelVolume, 64);
}

// ---------------------------------------------------------------------------------------------
// Command 0: filter position 1..63, a row's filterHold taking precedence once.

struct FilterCase {
    int16_t filterHold;
    uint32_t param;
    int filterPos, filterHoldAfter, waveDirty;
};

class ScriptFilter : public ScriptCommand, public testing::WithParamInterface<FilterCase> {};

TEST_P(ScriptFilter, SetsThePosition) {
    const FilterCase& c = GetParam();
    ch->filterPos = 32;
    ch->filterHold = c.filterHold;
    run(0, c.param);
    EXPECT_EQ(ch->filterPos, c.filterPos);
    EXPECT_EQ(ch->filterHold, c.filterHoldAfter);
    EXPECT_EQ(ch->waveDirty, c.waveDirty);
}

INSTANTIATE_TEST_SUITE_P(Parameters, ScriptFilter,
                         testing::Values(FilterCase{0, 0, 32, 0, 0}, FilterCase{10, 0, 32, 10, 0},
                                         FilterCase{10, 64, 32, 10, 0}, FilterCase{0, 255, 32, 0, 0},
                                         FilterCase{0, 63, 63, 0, 1}, FilterCase{0, 1, 1, 0, 1},
                                         FilterCase{0, 40, 40, 0, 1}, FilterCase{10, 40, 10, 0, 1}));

// ---------------------------------------------------------------------------------------------
// Command 3: square width scaled to the wave length, skipped once after a row set the width.

struct WidthCase {
    uint16_t waveLengthCode;
    uint8_t squareHold;
    uint32_t param;
    int squareWidth, squareHoldAfter;
};

class ScriptSquareWidth : public ScriptCommand, public testing::WithParamInterface<WidthCase> {};

TEST_P(ScriptSquareWidth, ScalesToTheWaveLength) {
    const WidthCase& c = GetParam();
    ch->waveLengthCode = c.waveLengthCode;
    ch->squareHold = c.squareHold;
    ch->squareWidth = 7;
    run(3, c.param);
    EXPECT_EQ(ch->squareWidth, c.squareWidth);
    EXPECT_EQ(ch->squareHold, c.squareHoldAfter);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ScriptSquareWidth,
                         testing::Values(WidthCase{3, 0, 36, 9, 0}, WidthCase{5, 0, 36, 36, 0},
                                         WidthCase{0, 0, 36, 1, 0}, WidthCase{5, 1, 36, 7, 0}));

// ---------------------------------------------------------------------------------------------
// Command 4: modulation switches. The low nibble toggles square modulation, the high nibble
// filter modulation; F starts downwards. Directions start at 0 so an untouched one shows.

struct SwitchCase {
    uint32_t param;
    int squareOn;  // squareModActive before
    int filterOn;  // filterModActive before
    int squareActive, squareInit, squareDir;
    int filterActive, filterInit, filterDir;
};

class ScriptModulationSwitch : public ScriptCommand, public testing::WithParamInterface<SwitchCase> {};

TEST_P(ScriptModulationSwitch, TogglesByNibble) {
    const SwitchCase& c = GetParam();
    ch->squareModActive = static_cast<int16_t>(c.squareOn);
    ch->filterModActive = static_cast<uint8_t>(c.filterOn);
    ch->squareModInit = 0;
    ch->filterModInit = 0;
    ch->squareModDir = 0;
    ch->filterModDir = 0;
    run(4, c.param);
    EXPECT_EQ(ch->squareModActive, c.squareActive);
    EXPECT_EQ(ch->squareModInit, c.squareInit);
    EXPECT_EQ(ch->squareModDir, c.squareDir);
    EXPECT_EQ(ch->filterModActive, c.filterActive);
    EXPECT_EQ(ch->filterModInit, c.filterInit);
    EXPECT_EQ(ch->filterModDir, c.filterDir);
}

INSTANTIATE_TEST_SUITE_P(
    Nibbles, ScriptModulationSwitch,
    testing::Values(SwitchCase{0x00, 0, 0, 1, 1, 1, 0, 0, 0}, SwitchCase{0x0F, 0, 0, 1, 1, -1, 0, 0, 0},
                    SwitchCase{0xF0, 0, 0, 0, 0, 0, 1, 1, -1}, SwitchCase{0x11, 0, 0, 1, 1, 1, 1, 1, 1},
                    SwitchCase{0x3F, 0, 0, 1, 1, -1, 1, 1, 1},
                    // Switching off: init follows the new state, 0.
                    SwitchCase{0x00, 1, 0, 0, 0, 1, 0, 0, 0}, SwitchCase{0x11, 1, 1, 0, 0, 1, 0, 0, 1}));

// ---------------------------------------------------------------------------------------------
// Commands 7 and 8: ring modulation at a fixed note 1..60 or a relative note 129..188; any
// other value switches it off, leaving ringWaveform and ringPeriodDirty alone.

struct RingCase {
    uint32_t command, param;
    bool on;
    int ringNote, ringFixed, ringWaveform;
};

class ScriptRing : public ScriptCommand, public testing::WithParamInterface<RingCase> {};

TEST_P(ScriptRing, StartsOrStopsTheRing) {
    const RingCase& c = GetParam();
    // A running ring, as an earlier sawtooth ring command and the frame update left it.
    ch->ringWaveform = 1;
    ch->ringPeriodDirty = 0;
    ch->ringWaveDirty = 1;
    ch->ringNote = 33;
    ch->ringFixed = 1;
    ch->ringSourcePtr = song->waveSource[1];
    ch->ringMixSource = ch->ringBuffer;
    run(c.command, c.param);
    EXPECT_EQ(ch->ringNote, c.ringNote);
    EXPECT_EQ(ch->ringFixed, c.ringFixed);
    EXPECT_EQ(ch->ringWaveform, c.ringWaveform);
    EXPECT_EQ(ch->ringWaveDirty, c.on ? 1 : 0);
    EXPECT_EQ(ch->ringPeriodDirty, c.on ? 1 : 0);
    if (!c.on) {
        EXPECT_EQ(ch->ringSourcePtr, nullptr);
        EXPECT_EQ(ch->ringMixSource, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, ScriptRing,
                         testing::Values(RingCase{7, 0x81, true, 1, 0, 0},   // the channel's own note
                                         RingCase{7, 0x3C, true, 60, 1, 0},  // fixed at note 60
                                         RingCase{7, 0x01, true, 1, 1, 0}, RingCase{7, 0xBC, true, 60, 0, 0},
                                         RingCase{8, 0x81, true, 1, 0, 1}, RingCase{8, 0x3C, true, 60, 1, 1},
                                         RingCase{7, 0x00, false, 0, 0, 1}, RingCase{7, 0x3D, false, 0, 0, 1},
                                         RingCase{7, 0x80, false, 0, 0, 1}, RingCase{7, 0xBD, false, 0, 0, 1},
                                         RingCase{8, 0xFF, false, 0, 0, 1}));

// ---------------------------------------------------------------------------------------------
// Command 9: pan from the parameter read as a signed byte plus 128; panBase stays.

struct PanCase {
    uint32_t param, pan;
};

class ScriptPan : public ScriptCommand, public testing::WithParamInterface<PanCase> {};

TEST_P(ScriptPan, SetsPanAndGainsButNotPanBase) {
    const PanCase& c = GetParam();
    ch->panBase = 77;
    run(9, c.param);
    EXPECT_EQ(ch->pan, c.pan);
    EXPECT_EQ(ch->gainLeft, static_cast<uint32_t>(panTables.panLeftTable[c.pan]));
    EXPECT_EQ(ch->gainRight, static_cast<uint32_t>(panTables.panRightTable[c.pan]));
    EXPECT_EQ(ch->panBase, 77u);
}

INSTANTIATE_TEST_SUITE_P(Positions, ScriptPan,
                         testing::Values(PanCase{0x00, 128}, PanCase{0x80, 0}, PanCase{0x7F, 255}, PanCase{0xFF, 127}));

// ---------------------------------------------------------------------------------------------
// The commands without an effect leave every byte of the channel as it was.

class ScriptNoEffect : public ScriptCommand, public testing::WithParamInterface<uint32_t> {};

TEST_P(ScriptNoEffect, ChangesNothing) {
    Channel before;
    std::memcpy(&before, ch, sizeof(Channel));
    for (uint32_t param : {0x00u, 0x41u, 0xFFu}) run(GetParam(), param);
    EXPECT_EQ(std::memcmp(&before, ch, sizeof(Channel)), 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, ScriptNoEffect, testing::Values(6u, 10u, 11u, 13u, 14u, 16u, 255u));

TEST_F(ScriptCommand, SlidesSetSpeedAndSwitchOn) {
    run(1, 5);
    EXPECT_EQ(ch->scriptSlideSpeed, 5);
    EXPECT_EQ(ch->scriptSlideActive, 1);
    run(2, 200);
    EXPECT_EQ(ch->scriptSlideSpeed, -200);
}

// ---------------------------------------------------------------------------------------------
// Script timing through the frame update, with a script set up by hand on channel 0.

struct TimingCase {
    const char* name;
    int16_t speed;
    std::vector<ScriptEntry> entries;
    std::vector<int32_t> scriptNote;         // after frames 0..
    std::vector<int32_t> scriptSlideOffset;  // after the same frames, empty = not checked
};

class ScriptTiming : public ScriptCommand, public testing::WithParamInterface<TimingCase> {};

TEST_P(ScriptTiming, RunsEntriesAtItsSpeed) {
    const TimingCase& c = GetParam();
    Instrument ins{};
    ins.script = {c.speed, static_cast<int16_t>(c.entries.size()), c.entries.data()};
    ch->instrument = &ins;
    ch->script = &ins.script;
    ch->scriptSpeed = c.speed;
    ch->scriptIndex = 0;
    ch->scriptWait = 0;
    ch->filterPos = 32;  // as the trigger leaves it
    std::vector<int32_t> notes, offsets;
    for (size_t f = 0; f < c.scriptNote.size(); ++f) {
        updateChannelFrame(song.get(), ch);
        notes.push_back(ch->scriptNote);
        offsets.push_back(ch->scriptSlideOffset);
    }
    EXPECT_EQ(notes, c.scriptNote);
    if (!c.scriptSlideOffset.empty()) {
        EXPECT_EQ(offsets, c.scriptSlideOffset);
    }
}

// Entry: note, waveform, fixed, commands, parameters.
ScriptEntry entry(uint8_t note, uint8_t command = 6, uint8_t param = 0, uint8_t waveform = 0) {
    return ScriptEntry{note, waveform, 0, {command, 6}, {param, 0}};
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, ScriptTiming,
    testing::Values(
        TimingCase{"Speed0RunsOneEntryPerFrame", 0, {entry(1), entry(2), entry(3)}, {1, 2, 3, 3}, {}},
        TimingCase{"Speed1RunsOneEntryPerFrame", 1, {entry(1), entry(2), entry(3)}, {1, 2, 3, 3}, {}},
        TimingCase{"Speed2RunsEveryOtherFrame", 2, {entry(1), entry(2), entry(3)}, {1, 1, 2, 2, 3}, {}},
        // Command 15 runs after the entry loaded its wait, so its own entry lasts 3 frames.
        TimingCase{"SpeedCommandRulesItsOwnEntry", 1, {entry(1, 15, 3), entry(2)}, {1, 1, 1, 2}, {}},
        // Note 0 keeps the previous note.
        TimingCase{"NoteZeroKeepsTheNote", 1, {entry(5), entry(0), entry(7)}, {5, 5, 7}, {}},
        // A jump at or beyond the length ends the script; jumps back repeat entries.
        TimingCase{"JumpBeyondEndStops", 1, {entry(5, 5, 9), entry(7)}, {5, 5, 5}, {}},
        TimingCase{"JumpToOneSkipsNothing", 1, {entry(5, 5, 1), entry(7)}, {5, 7, 7}, {}},
        TimingCase{"JumpBackLoops", 1, {entry(5), entry(7, 5, 0)}, {5, 7, 5, 7}, {}},
        // The last entry's slide runs out that entry's wait of 3 frames, then its speed is 0.
        TimingCase{
            "SlideOutlivesTheScriptByItsWait", 3, {entry(1, 1, 4)}, {1, 1, 1, 1, 1, 1}, {-4, -8, -12, -16, -16, -16}},
        // An entry that changes the waveform resets the slide, and one without a slide stops it.
        TimingCase{
            "WaveformEntryResetsTheSlide", 1, {entry(1, 1, 4), entry(1, 6, 0, 1), entry(1)}, {1, 1, 1}, {-4, 0, 0}},
        TimingCase{"NextEntryStopsTheSlide", 1, {entry(1, 2, 4), entry(1)}, {1, 1, 1}, {4, 4, 4}}),
    [](const testing::TestParamInfo<TimingCase>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace tickplay
