// Row processing on its own: applyRow on tiny songs, without the frame update in between.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/module/song.h"
#include "engine/replay/row.h"
#include "engine/waves/wave_bank.h"
#include "support/tiny_song.h"

namespace tickplay {
namespace {

using image::InstrumentDesc;
using image::Row;
using rowtest::cmd;
using rowtest::extended;
using rowtest::loadDesc;
using rowtest::moduleWithRows;
using rowtest::moduleWithTracks;
using rowtest::slot;

// Plays row `row` of the current position on channel `channel`.
void playRow(Song* song, int row, int channel = 0) {
    // Only the row is set here. currentPosition keeps its value, so a test that wants another
    // position sets it before the call. applyRow runs directly with no tick around it, so what a
    // test writes into the channel between two calls is still there when the next row is applied.
    song->currentRow = static_cast<int16_t>(row);
    applyRow(song, &song->channels[channel]);
}

SongPtr songWith(const std::vector<Row>& rows, std::vector<InstrumentDesc> instruments = {},
                 uint8_t formatVersion = 0) {
    // The rows become the track that channel 0 plays at position 0, so index n in the list is row
    // n for playRow. The instruments are numbered from 1 in the rows: the first element of the
    // list is what a row calls with .instrument = 1. The result can be null, so callers assert it
    // before touching a channel.
    image::ModuleDesc desc = moduleWithRows(rows);
    desc.instruments = std::move(instruments);
    desc.formatVersion = formatVersion;
    return loadDesc(desc);
}

// ---------------------------------------------------------------------------------------------
// Instrument trigger

struct EnvelopeCase {
    // The inputs are frame counts and target volumes of the attack, decay and release stages, plus
    // the sustain length. A step is the volume distance to cover times 256, divided by the frames
    // of the stage. Attack starts from 0, decay from the attack volume and release from the decay
    // volume, since sustain has a length but no volume of its own.
    uint8_t a, av, d, dv, s, r, rv;
    int16_t attackStep, decayStep, releaseStep;
};

class RowTriggerEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(RowTriggerEnvelope, LoadsCountersAndSteps) {
    const EnvelopeCase& c = GetParam();
    InstrumentDesc ins;
    ins.attackFrames = c.a;
    ins.attackVolume = c.av;
    ins.decayFrames = c.d;
    ins.decayVolume = c.dv;
    ins.sustainFrames = c.s;
    ins.releaseFrames = c.r;
    ins.releaseVolume = c.rv;
    SongPtr song = songWith({Row{.instrument = 1}}, {ins});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    // A leftover level makes the reset visible. With the level at 0 beforehand, the check below
    // would pass even if the trigger never touched it.
    ch->envLevel = 12345;
    playRow(song.get(), 0);
    EXPECT_EQ(ch->envLevel, 0);
    EXPECT_EQ(ch->envAttackFrames, c.a);
    EXPECT_EQ(ch->envDecayFrames, c.d);
    EXPECT_EQ(ch->envSustainFrames, c.s);
    EXPECT_EQ(ch->envReleaseFrames, c.r);
    EXPECT_EQ(ch->envAttackStep, c.attackStep);
    EXPECT_EQ(ch->envDecayStep, c.decayStep);
    EXPECT_EQ(ch->envReleaseStep, c.releaseStep);
}

// In the first case attack is 64 * 256 / 3 = 5461, decay is (0 - 64) * 256 / 3 = -5461 and release
// is (32 - 0) * 256 / 3 = 2730. In the third case the decay has 0 frames, so its step is 20 * 256
// = 5120, the target itself and not the distance down from 64. In the last case the decay is (255
// - 1) * 256 / 255, which truncates to 254.
INSTANTIATE_TEST_SUITE_P(Steps, RowTriggerEnvelope,
                         ::testing::Values(
                             // Truncation toward zero, both signs.
                             EnvelopeCase{3, 64, 3, 0, 10, 3, 32, 5461, -5461, 2730},
                             EnvelopeCase{1, 1, 3, 0, 0, 7, 2, 256, -85, 73},
                             // A stage of 0 frames holds its target volume * 256 as its step.
                             EnvelopeCase{0, 64, 0, 20, 0, 0, 10, 16384, 5120, 2560},
                             // Only the low 16 bits of the quotient are kept: 65280 reads -256, -65280 reads 256.
                             EnvelopeCase{0, 255, 1, 0, 0, 0, 255, -256, 256, -256},
                             EnvelopeCase{7, 1, 255, 255, 1, 255, 0, 36, 254, -256}));

// Every field the trigger sets gets its new value, whatever the channel held before.
TEST(RowTrigger, SetsItsFields) {
    // The values are chosen to differ from each other where they are copied through, so a field
    // loaded from the wrong source shows up. The channel is then filled with other nonzero values,
    // which separates fields that are really written from fields that merely started out right.
    InstrumentDesc ins;
    ins.volume = 50;
    ins.waveLength = 2;
    ins.vibratoDelay = 7;
    ins.vibratoSpeed = 9;
    ins.vibratoDepth = 3;
    ins.hardCutRelease = true;
    ins.hardCutFrames = 5;
    ins.filterSpeed = 33;
    ins.scriptSpeed = 4;
    ins.script = {image::ScriptLine{}, image::ScriptLine{}};
    SongPtr song = songWith({Row{.instrument = 1}}, {ins});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    // A script pan moved the channel away from its base pan.
    ch->panBase = 200;
    // pan 3 and gains of 1 disagree with panBase 200. The trigger has to take the pan back from
    // panBase and then look up both gains from it; restoring the pan alone would leave the channel
    // sounding at the old place.
    ch->pan = 3;
    ch->gainLeft = ch->gainRight = 1;
    ch->slideSpeed = ch->slideOffset = ch->slideTarget = 11;
    ch->noteVolume = 1;
    ch->scriptVolume = 1;
    ch->phase = 0x123456;
    ch->vibratoPhase = 5;
    ch->vibratoOffset = 5;
    ch->squareModActive = ch->squareModWait = ch->squareModSlidingIn = 1;
    ch->squareHold = 1;
    ch->filterModActive = 1;
    ch->filterModSlidingIn = 1;
    ch->filterModWait = ch->filterHold = 9;
    ch->filterPos = 60;
    ch->scriptIndex = ch->scriptWait = 3;
    // The ring source must be non-null here for the later nullptr check to mean anything. Pointing
    // it at the channel's own buffer needs no further setup, as the row does no mixing.
    ch->ringMixSource = ch->ringBuffer;
    ch->ringPhase = 77;
    ch->ringPeriodDirty = ch->ringWaveDirty = 1;

    playRow(song.get(), 0);

    // Row instrument numbers index this array directly, and the first described instrument sits at
    // 1. Index 0 is what a row without an instrument carries.
    const Instrument* expected = &song->instruments[1];
    EXPECT_EQ(ch->instrument, expected);
    EXPECT_EQ(ch->pan, 200u);
    EXPECT_EQ(ch->gainLeft, static_cast<uint32_t>(panTables.panLeftTable[200]));
    EXPECT_EQ(ch->gainRight, static_cast<uint32_t>(panTables.panRightTable[200]));
    EXPECT_EQ(ch->slideSpeed, 0);
    EXPECT_EQ(ch->slideOffset, 0);
    EXPECT_EQ(ch->slideTarget, 0);
    // noteVolume comes from the instrument, while scriptVolume goes to its full value of 64
    // whatever the instrument says. The two are separate factors, so a script that had turned the
    // old sound down must not affect the new one.
    EXPECT_EQ(ch->noteVolume, 50);
    EXPECT_EQ(ch->scriptVolume, 64);
    EXPECT_EQ(ch->phase, 0u);
    EXPECT_EQ(ch->waveLengthCode, 2);
    EXPECT_EQ(ch->vibratoDelay, 7);
    EXPECT_EQ(ch->vibratoSpeed, 9);
    EXPECT_EQ(ch->vibratoDepth, 3);
    EXPECT_EQ(ch->vibratoPhase, 0);
    EXPECT_EQ(ch->vibratoOffset, 0);
    EXPECT_EQ(ch->hardCutRelease, 1);
    EXPECT_EQ(ch->hardCutFrames, 5);
    EXPECT_EQ(ch->squareModActive, 0);
    EXPECT_EQ(ch->squareModWait, 0);
    EXPECT_EQ(ch->squareModSlidingIn, 0);
    EXPECT_EQ(ch->squareHold, 0);
    EXPECT_EQ(ch->filterModActive, 0);
    EXPECT_EQ(ch->filterModWait, 0);
    EXPECT_EQ(ch->filterModSlidingIn, 0);
    EXPECT_EQ(ch->filterHold, 0);
    EXPECT_EQ(ch->filterModSpeed, 33);
    // 32 is a fixed starting position and not an instrument setting; the instrument's filterSpeed
    // of 33 ends up in filterModSpeed instead. The filter command tests below rely on this reset
    // to show which of the two acts last.
    EXPECT_EQ(ch->filterPos, 32);
    // The channel points into the song's instrument and holds no copy of the script. The pointer
    // is therefore good only as long as the song's instruments stay where they are.
    EXPECT_EQ(ch->script, &expected->script);
    EXPECT_EQ(ch->scriptSpeed, 4);
    EXPECT_EQ(ch->scriptIndex, 0);
    EXPECT_EQ(ch->scriptWait, 0);
    EXPECT_EQ(ch->ringMixSource, nullptr);
    EXPECT_EQ(ch->ringPhase, 0u);
    EXPECT_EQ(ch->ringPeriodDirty, 0);
    EXPECT_EQ(ch->ringWaveDirty, 0);
}

// The fields the trigger does not name survive it unchanged (a row with an instrument and no
// note or command).
TEST(RowTrigger, KeepsTheOtherFields) {
    SongPtr song = songWith({Row{.instrument = 1}}, {InstrumentDesc{}});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    // These presets are mostly values that a fresh channel or a reset would not give, so an
    // accidental clear is caught. Several have a close relative that the trigger does reset:
    // squareModInit stays while squareModActive is cleared, and ringSourcePtr stays while
    // ringMixSource becomes null. Widening the reset to the whole group would break this test.
    ch->waveform = 3;
    ch->waveDirty = 1;
    ch->squareWidth = 17;
    ch->squareModInit = 1;
    ch->squareModDir = -1;
    ch->filterModInit = 1;
    ch->filterModDir = -1;
    ch->scriptNote = 12;
    ch->fixedNote = 1;
    ch->scriptSlideSpeed = 4;
    ch->scriptSlideOffset = -30;
    ch->scriptSlideActive = 1;
    ch->noteCutActive = 1;
    ch->noteCutFrames = 2;
    ch->noteDelayFrames = 0;
    ch->hardCutReleaseFrames = 3;
    ch->transposeOverride = 5;
    ch->rowNote = 30;
    // The row has no note, so nothing may ask for a new period. The flag is lowered here and must
    // still be down after the row.
    ch->periodDirty = 0;
    ch->channelVolume = 40;
    ch->phaseStep = 4321;
    ch->ringSourcePtr = song->waveSource[1];
    ch->ringNote = 7;
    ch->ringPeriod = 500;
    ch->ringWaveform = 1;
    ch->ringFixed = 1;
    ch->ringPhaseStep = 999;
    // The snapshot is taken after the presets and before the row. It also covers mixSource and
    // panBase, which are not preset: for those two the test holds the trigger to whatever loading
    // left in them.
    const Channel before = *ch;

    playRow(song.get(), 0);

    // This proves that the trigger ran. Without it, a row that did nothing at all would pass the
    // comparisons that follow.
    ASSERT_NE(ch->instrument, nullptr);
    EXPECT_EQ(ch->waveform, before.waveform);
    EXPECT_EQ(ch->waveDirty, before.waveDirty);
    EXPECT_EQ(ch->squareWidth, before.squareWidth);
    EXPECT_EQ(ch->squareModInit, before.squareModInit);
    EXPECT_EQ(ch->squareModDir, before.squareModDir);
    EXPECT_EQ(ch->filterModInit, before.filterModInit);
    EXPECT_EQ(ch->filterModDir, before.filterModDir);
    EXPECT_EQ(ch->scriptNote, before.scriptNote);
    EXPECT_EQ(ch->fixedNote, before.fixedNote);
    EXPECT_EQ(ch->scriptSlideSpeed, before.scriptSlideSpeed);
    EXPECT_EQ(ch->scriptSlideOffset, before.scriptSlideOffset);
    EXPECT_EQ(ch->scriptSlideActive, before.scriptSlideActive);
    EXPECT_EQ(ch->noteCutActive, before.noteCutActive);
    EXPECT_EQ(ch->noteCutFrames, before.noteCutFrames);
    EXPECT_EQ(ch->hardCutReleaseFrames, before.hardCutReleaseFrames);
    EXPECT_EQ(ch->transposeOverride, before.transposeOverride);
    EXPECT_EQ(ch->rowNote, before.rowNote);
    EXPECT_EQ(ch->periodDirty, 0);
    EXPECT_EQ(ch->channelVolume, before.channelVolume);
    EXPECT_EQ(ch->phaseStep, before.phaseStep);
    EXPECT_EQ(ch->mixSource, before.mixSource);
    EXPECT_EQ(ch->ringSourcePtr, before.ringSourcePtr);
    EXPECT_EQ(ch->ringNote, before.ringNote);
    EXPECT_EQ(ch->ringPeriod, before.ringPeriod);
    EXPECT_EQ(ch->ringWaveform, before.ringWaveform);
    EXPECT_EQ(ch->ringFixed, before.ringFixed);
    EXPECT_EQ(ch->ringPhaseStep, before.ringPhaseStep);
    EXPECT_EQ(ch->panBase, before.panBase);
}

// The first three inputs belong together, because the wave length decides how far the square
// limits are scaled down. The filter limits have no such scaling and are only put in order.
struct LimitCase {
    uint8_t waveLength, squareLow, squareHigh;
    int16_t modLow, modHigh;
    uint8_t filterLow, filterHigh;
    int16_t filterModLow, filterModHigh;
};

class RowTriggerLimits : public ::testing::TestWithParam<LimitCase> {};

// Square limits are scaled to the wave length, and both pairs are put in order.
TEST_P(RowTriggerLimits, OrderedAndScaled) {
    const LimitCase& c = GetParam();
    InstrumentDesc ins;
    ins.waveLength = c.waveLength;
    ins.squareLow = c.squareLow;
    ins.squareHigh = c.squareHigh;
    ins.filterLow = c.filterLow;
    ins.filterHigh = c.filterHigh;
    SongPtr song = songWith({Row{.instrument = 1}}, {ins});
    ASSERT_TRUE(song);
    playRow(song.get(), 0);
    const Channel& ch = song->channels[0];
    EXPECT_EQ(ch.squareModLow, c.modLow);
    EXPECT_EQ(ch.squareModHigh, c.modHigh);
    EXPECT_EQ(ch.filterModLow, c.filterModLow);
    EXPECT_EQ(ch.filterModHigh, c.filterModHigh);
}

// Square limits are shifted right by 5 minus the wave length. In the first case the shift is 2, so
// 200 and 40 become 50 and 10, and ordering turns them into 10 and 50. At wave length 5 nothing is
// shifted. At 0 the shift is 5: 255 becomes 7 and 64 becomes 2, stored as 2 and 7. The filter
// pairs 50, 10 and 127, 0 are simply swapped.
INSTANTIATE_TEST_SUITE_P(Limits, RowTriggerLimits,
                         ::testing::Values(LimitCase{3, 200, 40, 10, 50, 50, 10, 10, 50},
                                           LimitCase{5, 10, 250, 10, 250, 1, 63, 1, 63},
                                           LimitCase{0, 255, 64, 2, 7, 127, 0, 0, 127}));

struct InstrumentNumberCase {
    uint8_t instrument;
    bool triggers;
};

class RowTriggerNumber : public ::testing::TestWithParam<InstrumentNumberCase> {};

// Only 1..instrumentCount trigger; the note and commands act either way.
TEST_P(RowTriggerNumber, OnlyValidNumbersTrigger) {
    const InstrumentNumberCase& c = GetParam();
    // The row carries a note and a volume command next to the instrument number. An invalid number
    // thus has to skip the trigger alone and not the rest of the row. Two instruments are loaded,
    // which makes 2 the last valid number and 3 the first one past the end.
    SongPtr song = songWith({Row{.note = 25, .instrument = c.instrument, .command = 0xC, .param = 0x20}},
                            {InstrumentDesc{}, InstrumentDesc{}});
    ASSERT_TRUE(song);
    playRow(song.get(), 0);
    const Channel& ch = song->channels[0];
    if (c.triggers) {
        EXPECT_EQ(ch.instrument, &song->instruments[c.instrument]);
    } else {
        EXPECT_EQ(ch.instrument, nullptr);
    }
    // A freshly loaded channel has filterPos 0 and the trigger moves it to 32, so this field tells
    // whether the reset happened independently of the instrument pointer.
    EXPECT_EQ(ch.filterPos, c.triggers ? 32 : 0);
    EXPECT_EQ(ch.rowNote, 25);
    EXPECT_EQ(ch.periodDirty, 1);
    EXPECT_EQ(ch.noteVolume, 0x20);
}

INSTANTIATE_TEST_SUITE_P(Numbers, RowTriggerNumber,
                         ::testing::Values(InstrumentNumberCase{0, false}, InstrumentNumberCase{1, true},
                                           InstrumentNumberCase{2, true}, InstrumentNumberCase{3, false},
                                           InstrumentNumberCase{255, false}));

// A note alone changes only the pitch; an instrument alone restarts the sound at the old note.
TEST(RowTrigger, NoteAloneAndInstrumentAlone) {
    SongPtr song =
        songWith({Row{.note = 10, .instrument = 1}, Row{.note = 20}, Row{.instrument = 1}}, {InstrumentDesc{}});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    playRow(song.get(), 0);
    // No ticks run in this file, so the sound in progress is imitated by hand: a read position
    // inside the wave and a part-way envelope. Row 1 must leave both alone. periodDirty is lowered
    // because the note in row 0 raised it, and applying a row does not lower it again.
    ch->phase = 0x50000;
    ch->envLevel = 1000;
    ch->periodDirty = 0;

    playRow(song.get(), 1);
    EXPECT_EQ(ch->rowNote, 20);
    EXPECT_EQ(ch->periodDirty, 1);
    EXPECT_EQ(ch->phase, 0x50000u);
    EXPECT_EQ(ch->envLevel, 1000);

    // Row 1 raised the flag, so it is lowered once more to see that an instrument without a note
    // does not raise it. The old note expected below is 20 and not 10, because a note alone was
    // still latched as rowNote.
    ch->periodDirty = 0;
    playRow(song.get(), 2);
    EXPECT_EQ(ch->rowNote, 20);
    EXPECT_EQ(ch->periodDirty, 0);
    EXPECT_EQ(ch->phase, 0u);
    EXPECT_EQ(ch->envLevel, 0);
}

// A cut in the same row as an instrument: the trigger comes after pass 1 and brings back the
// instrument's hard-cut release; alone, the cut drops it.
TEST(RowTrigger, NoteCutBeforeTrigger) {
    InstrumentDesc ins;
    ins.hardCutRelease = true;
    // Both rows hold the same cut after 2 ticks; 0xC2 is the spelled-out form of what extended()
    // builds. In row 0 the cut clears hardCutRelease and the trigger then copies the instrument's
    // true over it, giving 1. With the order turned round the result would be 0. The cut itself
    // stays armed, so the trigger must not clear noteCutActive.
    SongPtr song = songWith(
        {Row{.instrument = 1, .command = 0xE, .param = 0xC2}, cmd(extended(ExtendedCommand::NoteCut, 2))}, {ins});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    playRow(song.get(), 0);
    EXPECT_EQ(ch->noteCutActive, 1);
    EXPECT_EQ(ch->noteCutFrames, 2);
    EXPECT_EQ(ch->hardCutRelease, 1);
    playRow(song.get(), 1);
    EXPECT_EQ(ch->hardCutRelease, 0);
}

// ---------------------------------------------------------------------------------------------
// Note delay and note cut against ticksPerRow

struct DelayCase {
    // The row gives just the commands under test; the test adds note and instrument itself. held
    // says whether the row is put off. The expected frame count is separate from it, because a
    // delay of 0 is stored and yet does not hold the row.
    Row row;
    int16_t ticksPerRow;
    bool held;
    int16_t noteDelayFrames;  // -1: left as it was (the test presets 99)
};

class RowNoteDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(RowNoteDelay, HoldsOrPlays) {
    const DelayCase& c = GetParam();
    Row row = c.row;
    row.note = 30;
    row.instrument = 1;
    SongPtr song = songWith({row}, {InstrumentDesc{}});
    ASSERT_TRUE(song);
    // The tempo is written after loading and before the row, since a delay is compared with the
    // value ticksPerRow has at that moment. A delay counts only if it is smaller than that.
    song->ticksPerRow = c.ticksPerRow;
    Channel* ch = &song->channels[0];
    // 99 is larger than a one-digit delay can be, so it tells a count that was never written from
    // one that was written as 0.
    ch->noteDelayFrames = 99;
    ch->volSlideUp = ch->volSlideDown = 5;
    playRow(song.get(), 0);
    // The volume slide is cleared on every call, held or not.
    EXPECT_EQ(ch->volSlideUp, 0);
    EXPECT_EQ(ch->volSlideDown, 0);
    EXPECT_EQ(ch->noteDelayActive, c.held ? 1 : 0);
    EXPECT_EQ(ch->noteDelayFrames, c.noteDelayFrames < 0 ? 99 : c.noteDelayFrames);
    // A held row must have no effect yet beyond arming the delay: no instrument and no note. If
    // either were taken early, the sound would change at the start of the row instead of after the
    // delay.
    EXPECT_EQ(ch->instrument != nullptr, !c.held);
    EXPECT_EQ(ch->rowNote, c.held ? 0 : 30);
    if (!c.held) return;
    // The second call, made when the delay has run out, plays the whole row.
    applyRow(song.get(), ch);
    // The second call meets the same delay command again. It must see that a delay is already
    // active, clear the flag and go on with the row; arming it anew would put the note off
    // forever.
    EXPECT_EQ(ch->noteDelayActive, 0);
    EXPECT_NE(ch->instrument, nullptr);
    EXPECT_EQ(ch->rowNote, 30);
}

// Each slot is tried in turn and the first one that holds the row ends the search. For ED0 with
// ED2 at tempo 6, slot 1 stores 0 without holding, then slot 2 stores 2 and holds. For ED7 with
// ED2, 7 is not below 6, so nothing is stored before slot 2 takes over. At tempo 0 even a delay of
// 0 fails the comparison 0 < 0, and the preset count stays.
INSTANTIATE_TEST_SUITE_P(
    Delays, RowNoteDelay,
    ::testing::Values(
        DelayCase{cmd(extended(ExtendedCommand::NoteDelay, 3)), 6, true, 3},
        DelayCase{cmd(extended(ExtendedCommand::NoteDelay, 5)), 6, true, 5},
        DelayCase{cmd(extended(ExtendedCommand::NoteDelay, 0)), 6, false, 0},
        DelayCase{cmd(extended(ExtendedCommand::NoteDelay, 6)), 6, false, -1},
        DelayCase{cmd(extended(ExtendedCommand::NoteDelay, 2)), 2, false, -1},
        DelayCase{cmd(extended(ExtendedCommand::NoteDelay, 1)), 2, true, 1},
        DelayCase{cmd(extended(ExtendedCommand::NoteDelay, 0)), 0, false, -1},
        // Slot 2 only.
        DelayCase{cmd(slot(RowCommand::JumpHundreds, 0x00), extended(ExtendedCommand::NoteDelay, 4)), 6, true, 4},
        // Slot 1 governs unless it is 0 or too large.
        DelayCase{cmd(extended(ExtendedCommand::NoteDelay, 3), extended(ExtendedCommand::NoteDelay, 5)), 6, true, 3},
        DelayCase{cmd(extended(ExtendedCommand::NoteDelay, 0), extended(ExtendedCommand::NoteDelay, 2)), 6, true, 2},
        DelayCase{cmd(extended(ExtendedCommand::NoteDelay, 7), extended(ExtendedCommand::NoteDelay, 2)), 6, true, 2},
        DelayCase{cmd(extended(ExtendedCommand::NoteDelay, 9), extended(ExtendedCommand::NoteDelay, 8)), 6, false, -1},
        // Other E commands and other commands with 0xDx do not delay.
        DelayCase{cmd(extended(ExtendedCommand::NoteCut, 3)), 6, false, -1},
        DelayCase{cmd(slot(RowCommand::FilterPosition, 0xD3)), 6, false, -1}));

// A row without EDx leaves a running delay armed.
TEST(RowNoteDelay, RowWithoutDelayKeepsItArmed) {
    SongPtr song = songWith({Row{.note = 5}});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    // The flag is set by hand as if an earlier row had armed it. Clearing it is part of handling
    // the delay command itself, so a row without that command plays its note and leaves the flag
    // up.
    ch->noteDelayActive = 1;
    playRow(song.get(), 0);
    EXPECT_EQ(ch->noteDelayActive, 1);
    EXPECT_EQ(ch->rowNote, 5);
}

// The parameter is the whole byte of the extended command, with the cut in the high nibble and the
// tick in the low one. As with delays, armed and the stored count are checked apart.
struct CutCase {
    uint8_t param;
    int16_t ticksPerRow;
    bool armed;
    int16_t noteCutFrames;  // -1: left as it was (the test presets 99)
};

class RowNoteCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(RowNoteCut, ArmsWithinTheRow) {
    const CutCase& c = GetParam();
    SongPtr song = songWith({cmd(slot(RowCommand::Extended, c.param))});
    ASSERT_TRUE(song);
    song->ticksPerRow = c.ticksPerRow;
    Channel* ch = &song->channels[0];
    ch->noteCutFrames = 99;
    // Arming a cut also drops the hard-cut release. Starting from 1 shows this, and shows too that
    // a cut which is not armed leaves the release in place.
    ch->hardCutRelease = 1;
    playRow(song.get(), 0);
    EXPECT_EQ(ch->noteCutActive, c.armed ? 1 : 0);
    EXPECT_EQ(ch->hardCutRelease, c.armed ? 0 : 1);
    EXPECT_EQ(ch->noteCutFrames, c.noteCutFrames < 0 ? 99 : c.noteCutFrames);
}

// A count below ticksPerRow is stored, and it arms the cut only if it is not 0. So 0xC0 at tempo 6
// writes 0 and arms nothing, while 0xC6 at tempo 6 and 0xC2 at tempo 2 are equal to the tempo and
// write nothing. 0xC5 at tempo 6 and 0xC1 at tempo 2 are the largest counts that still work.
INSTANTIATE_TEST_SUITE_P(Cuts, RowNoteCut,
                         ::testing::Values(CutCase{0xC3, 6, true, 3}, CutCase{0xC5, 6, true, 5},
                                           CutCase{0xC0, 6, false, 0}, CutCase{0xC6, 6, false, -1},
                                           CutCase{0xCF, 6, false, -1}, CutCase{0xC1, 2, true, 1},
                                           CutCase{0xC2, 2, false, -1}, CutCase{0xC0, 0, false, -1}));

// A tempo set by a lower-numbered channel already bounds the cut and delay of higher ones.
TEST(RowNoteDelay, TempoOfLowerChannelBoundsHigherChannels) {
    image::ModuleDesc desc = moduleWithRows({cmd(slot(RowCommand::Tempo, 2))});
    // The two pushed tracks have numbers 2 and 3 and go to channels 1 and 2. A count of 3 would
    // fit the loaded tempo of 6 but not the new tempo of 2; a count of 1 fits both.
    desc.tracks.push_back({cmd(extended(ExtendedCommand::NoteDelay, 3), extended(ExtendedCommand::NoteCut, 3))});
    desc.tracks.push_back({cmd(extended(ExtendedCommand::NoteDelay, 1), extended(ExtendedCommand::NoteCut, 1))});
    desc.positions[0][1].track = 2;
    desc.positions[0][2].track = 3;
    SongPtr song = loadDesc(desc);
    ASSERT_TRUE(song);
    song->currentRow = 0;
    // The ascending order is the point of the test. Channel 0 writes ticksPerRow for the whole
    // song at once, and the next channels compare against it. If channel 1 went first, it would
    // measure 3 against 6 and arm both its delay and its cut.
    for (int i = 0; i < 3; ++i) applyRow(song.get(), &song->channels[i]);
    EXPECT_EQ(song->ticksPerRow, 2);
    EXPECT_EQ(song->channels[1].noteDelayActive, 0);
    EXPECT_EQ(song->channels[1].noteCutActive, 0);
    EXPECT_EQ(song->channels[2].noteDelayActive, 1);
    EXPECT_EQ(song->channels[2].noteDelayFrames, 1);
}

// ---------------------------------------------------------------------------------------------
// Portamento

int16_t periodDistance(int to, int from) { return static_cast<int16_t>(periodTable[to] - periodTable[from]); }

// The target is measured from the latched rowNote, and the note itself is not latched.
TEST(RowPortamento, TargetFromRowNote) {
    SongPtr song = songWith({Row{.note = 13}, Row{.note = 25, .command = 3, .param = 5}});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    playRow(song.get(), 0);
    // The note in row 0 raised the flag. It must stay down after row 1, because the portamento
    // note is just a target: setting the period from it directly would jump to the pitch instead
    // of sliding there.
    ch->periodDirty = 0;
    // An override is in force when the portamento row arrives. The note ends it even though it is
    // used as a slide target and never reaches rowNote.
    ch->transposeOverride = 7;
    playRow(song.get(), 1);
    EXPECT_EQ(ch->rowNote, 13);
    EXPECT_EQ(ch->periodDirty, 0);
    EXPECT_EQ(ch->transposeOverride, kNoTransposeOverride);
    // The target is a distance from rowNote's period and not a period itself, so it can be
    // compared with slideOffset. A higher note has a shorter period, which makes this distance
    // from note 13 up to 25 negative.
    EXPECT_EQ(ch->slideTarget, periodDistance(25, 13));
    EXPECT_EQ(ch->slideSpeed, 5);
    EXPECT_EQ(ch->slideActive, 1);
    EXPECT_EQ(ch->slideToTarget, 1);
}

// The Before values are put into the channel ahead of the row, and the others are expected after
// it. The name becomes part of the test's name, so it must be unique in the list and made of
// letters, digits or underscores.
struct PortamentoCase {
    const char* name;
    Row row;
    int16_t slideSpeedBefore, slideOffsetBefore, slideTargetBefore;
    int16_t slideSpeed, slideTarget;
    uint8_t volSlideUp, volSlideDown;
};

class RowPortamentoCases : public ::testing::TestWithParam<PortamentoCase> {};

// rowNote is 13 (period 1712) when the row is played.
TEST_P(RowPortamentoCases, SetUp) {
    const PortamentoCase& c = GetParam();
    SongPtr song = songWith({Row{.note = 13}, c.row});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    // Row 0 is there to latch note 13, which gives the portamento its starting period. The slide
    // fields are filled in afterwards, so they stand for a slide left over from earlier rows.
    playRow(song.get(), 0);
    ch->slideSpeed = c.slideSpeedBefore;
    ch->slideOffset = c.slideOffsetBefore;
    ch->slideTarget = c.slideTargetBefore;
    playRow(song.get(), 1);
    EXPECT_EQ(ch->slideSpeed, c.slideSpeed);
    // The offset must come out as it went in. The row only sets speed and target; moving the
    // offset towards the target belongs to the ticks, which do not run here.
    EXPECT_EQ(ch->slideOffset, c.slideOffsetBefore);
    EXPECT_EQ(ch->slideTarget, c.slideTarget);
    EXPECT_EQ(ch->slideActive, 1);
    EXPECT_EQ(ch->slideToTarget, 1);
    EXPECT_EQ(ch->rowNote, 13);
    EXPECT_EQ(ch->volSlideUp, c.volSlideUp);
    EXPECT_EQ(ch->volSlideDown, c.volSlideDown);
}

// A parameter of 0 means keep the present speed, while a missing note means keep the present
// target; the two are independent. In WithVolumeSlide, 0x3A splits into 3 up and 10 down and the
// speed of 6 is not touched. Note 1 lies below 13, so that target is positive. In TargetAtOffset
// the offset already equals the new distance, and the old target of 77 stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowPortamentoCases,
    ::testing::Values(
        // 300 continues at the speed left by 104.
        PortamentoCase{"ZeroKeepsSpeed", Row{.note = 25, .command = 3}, -4, 0, 0, -4, periodDistance(25, 13), 0, 0},
        // No note: the slide runs on towards the old target.
        PortamentoCase{"NoNoteKeepsTarget", Row{.command = 3, .param = 8}, 2, -50, -300, 8, -300, 0, 0},
        // A target equal to the current offset leaves slideTarget as it was.
        PortamentoCase{"TargetAtOffset", Row{.note = 25, .command = 3, .param = 1}, 0, periodDistance(25, 13), 77, 1,
                       77, 0, 0},
        // 5xy: volume slide and portamento, speed untouched.
        PortamentoCase{"WithVolumeSlide", Row{.note = 1, .command = 5, .param = 0x3A}, 6, 0, 0, 6,
                       periodDistance(1, 13), 3, 0xA},
        // Slot 2 tone portamento.
        PortamentoCase{"SecondSlot", Row{.note = 25, .command2 = 3, .param2 = 9}, 0, 0, 0, 9, periodDistance(25, 13), 0,
                       0}),
    [](const ::testing::TestParamInfo<PortamentoCase>& each) { return std::string(each.param.name); });

// With an instrument in the same row the slide restarts from offset 0, and 300 from speed 0.
TEST(RowPortamento, TriggerRestartsTheSlide) {
    SongPtr song = songWith({Row{.note = 13}, Row{.note = 25, .instrument = 1, .command = 3}}, {InstrumentDesc{}});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    playRow(song.get(), 0);
    // The -4 is cleared by the trigger before the portamento command is read. The command's
    // parameter is 0 and keeps the speed it finds, which by then is 0.
    ch->slideSpeed = -4;
    // An offset equal to the new target would keep slideTarget at 55, were it not reset first.
    ch->slideOffset = periodDistance(25, 13);
    ch->slideTarget = 55;
    playRow(song.get(), 1);
    EXPECT_EQ(ch->slideSpeed, 0);
    EXPECT_EQ(ch->slideOffset, 0);
    EXPECT_EQ(ch->slideTarget, periodDistance(25, 13));
}

// slideSpeed is signed: minus slides the pitch up, because it shortens the period. periodDirty
// tells the commands that change the pitch at once from those that merely set a speed for later
// ticks.
struct FreeSlideCase {
    Row row;
    int16_t slideSpeed, slideOffset;
    uint8_t slideActive, slideToTarget, periodDirty;
};

class RowFreeSlide : public ::testing::TestWithParam<FreeSlideCase> {};

// Before the row: slideSpeed 3, slideOffset 10, a tone portamento running.
TEST_P(RowFreeSlide, SetsSpeedOrOffset) {
    const FreeSlideCase& c = GetParam();
    SongPtr song = songWith({c.row});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    ch->slideSpeed = 3;
    ch->slideOffset = 10;
    ch->slideActive = 1;
    ch->slideToTarget = 1;
    playRow(song.get(), 0);
    EXPECT_EQ(ch->slideSpeed, c.slideSpeed);
    EXPECT_EQ(ch->slideOffset, c.slideOffset);
    EXPECT_EQ(ch->slideActive, c.slideActive);
    EXPECT_EQ(ch->slideToTarget, c.slideToTarget);
    EXPECT_EQ(ch->periodDirty, c.periodDirty);
}

// Fine slides move the offset straight away: up 3 takes 10 to 7 and down 15 takes it to 25, with
// the speed of 3 untouched. They ask for a new period even when the amount is 0. slideToTarget is
// cleared by the plain slides, which have no target, but it stays 1 when a row merely stops the
// slide through slideActive.
INSTANTIATE_TEST_SUITE_P(
    Slides, RowFreeSlide,
    ::testing::Values(FreeSlideCase{cmd(slot(RowCommand::SlideUp, 4)), -4, 10, 1, 0, 0},
                      FreeSlideCase{cmd(slot(RowCommand::SlideUp, 0xFF)), -255, 10, 1, 0, 0},
                      FreeSlideCase{cmd(slot(RowCommand::SlideDown, 0x80)), 128, 10, 1, 0, 0},
                      // A row that asks for no portamento stops it.
                      FreeSlideCase{cmd(slot(RowCommand::JumpHundreds, 0x00)), 3, 10, 0, 1, 0},
                      FreeSlideCase{cmd(extended(ExtendedCommand::FineSlideUp, 3)), 3, 7, 0, 1, 1},
                      FreeSlideCase{cmd(extended(ExtendedCommand::FineSlideDown, 15)), 3, 25, 0, 1, 1},
                      FreeSlideCase{cmd(extended(ExtendedCommand::FineSlideUp, 0)), 3, 10, 0, 1, 1},
                      FreeSlideCase{cmd(extended(ExtendedCommand::FineSlideDown, 0)), 3, 10, 0, 1, 1}));

// ---------------------------------------------------------------------------------------------
// Volume commands

struct VolumeCase {
    uint8_t param;
    int16_t noteVolume;
    uint8_t channelVolume;  // of the channel playing the row
    uint8_t otherVolume;    // of another channel in use
};

class RowVolume : public ::testing::TestWithParam<VolumeCase> {};

// Before the row: noteVolume 33, every channelVolume 64 except channel 1 with 50.
TEST_P(RowVolume, ByRange) {
    const VolumeCase& c = GetParam();
    SongPtr song = songWith({cmd(slot(RowCommand::Volume, c.param))});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    ch->noteVolume = 33;
    // 50 differs from the 64 of the other channels and from each value the commands write to all
    // channels except 0x90, which writes 64. It thus shows whether a command reached beyond its
    // own channel.
    song->channels[1].channelVolume = 50;
    playRow(song.get(), 0);
    EXPECT_EQ(ch->noteVolume, c.noteVolume);
    EXPECT_EQ(ch->channelVolume, c.channelVolume);
    EXPECT_EQ(song->channels[1].channelVolume, c.otherVolume);
    // Channels beyond channelCount are never reached.
    EXPECT_EQ(song->channels[song->channelCount].channelVolume, 64);
}

// There are three ranges, each 0x00 to 0x40 wide: 0x00 sets the note volume, 0x50 the volume of
// the channels in use, and 0xA0 that of the playing channel. The base is subtracted, so 0x70 gives
// 32 to both channels and 0xC8 gives 40 to channel 0 alone. Parameters in the gaps, such as 0x41,
// 0x9F and 0xE1, change nothing.
INSTANTIATE_TEST_SUITE_P(Ranges, RowVolume,
                         ::testing::Values(VolumeCase{0x00, 0, 64, 50}, VolumeCase{0x40, 64, 64, 50},
                                           VolumeCase{0x41, 33, 64, 50}, VolumeCase{0x4F, 33, 64, 50},
                                           VolumeCase{0x50, 33, 0, 0}, VolumeCase{0x70, 33, 32, 32},
                                           VolumeCase{0x90, 33, 64, 64}, VolumeCase{0x91, 33, 64, 50},
                                           VolumeCase{0x9F, 33, 64, 50}, VolumeCase{0xA0, 33, 0, 50},
                                           VolumeCase{0xE0, 33, 64, 50}, VolumeCase{0xC8, 33, 40, 50},
                                           VolumeCase{0xE1, 33, 64, 50}, VolumeCase{0xFF, 33, 64, 50}));

struct FineVolumeCase {
    uint8_t param;
    int16_t before, after;
};

class RowFineVolume : public ::testing::TestWithParam<FineVolumeCase> {};

TEST_P(RowFineVolume, Clamped) {
    const FineVolumeCase& c = GetParam();
    SongPtr song = songWith({cmd(slot(RowCommand::Extended, c.param))});
    ASSERT_TRUE(song);
    song->channels[0].noteVolume = c.before;
    playRow(song.get(), 0);
    EXPECT_EQ(song->channels[0].noteVolume, c.after);
}

// 0xA in the high nibble adds the low nibble and 0xB subtracts it, and the result is kept within
// 0..64. 60 + 15 would be 75 and stops at 64; 3 - 5 would be -2 and stops at 0.
INSTANTIATE_TEST_SUITE_P(Fine, RowFineVolume,
                         ::testing::Values(FineVolumeCase{0xAF, 60, 64}, FineVolumeCase{0xA3, 10, 13},
                                           FineVolumeCase{0xA0, 64, 64}, FineVolumeCase{0xB5, 3, 0},
                                           FineVolumeCase{0xB5, 40, 35}, FineVolumeCase{0xBF, 15, 0}));

// Slot 2 acts after slot 1 in the same pass; the volume slide is set from the parameter.
TEST(RowVolume, SecondSlotWinsAndSlideNibbles) {
    SongPtr song = songWith({cmd(slot(RowCommand::Volume, 0x10), slot(RowCommand::Volume, 0x20)),
                             cmd(slot(RowCommand::VolumeSlide, 0x4C))});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    playRow(song.get(), 0);
    EXPECT_EQ(ch->noteVolume, 0x20);
    playRow(song.get(), 1);
    EXPECT_EQ(ch->volSlideUp, 4);
    EXPECT_EQ(ch->volSlideDown, 0xC);
}

// ---------------------------------------------------------------------------------------------
// Pan, filter, square width, vibrato depth, transpose

struct PanCase {
    uint8_t param;
    uint32_t pan;
};

class RowPan : public ::testing::TestWithParam<PanCase> {};

// A row pan sets pan and panBase, so a later instrument trigger keeps it.
TEST_P(RowPan, SetsPanAndBase) {
    const PanCase& c = GetParam();
    SongPtr song = songWith({cmd(slot(RowCommand::Pan, c.param)), Row{.instrument = 1}}, {InstrumentDesc{}});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    playRow(song.get(), 0);
    EXPECT_EQ(ch->pan, c.pan);
    EXPECT_EQ(ch->panBase, c.pan);
    EXPECT_EQ(ch->gainLeft, static_cast<uint32_t>(panTables.panLeftTable[c.pan]));
    EXPECT_EQ(ch->gainRight, static_cast<uint32_t>(panTables.panRightTable[c.pan]));
    // Only pan is moved and panBase is left alone. The trigger in row 1 copies panBase back, so
    // the row's pan returns where 9 would otherwise have stayed.
    ch->pan = 9;  // as a script pan would
    playRow(song.get(), 1);
    EXPECT_EQ(ch->pan, c.pan);
    EXPECT_EQ(ch->gainLeft, static_cast<uint32_t>(panTables.panLeftTable[c.pan]));
}

// The parameter is read as a signed byte and 128 is added. 0x00 is the centre at 128, 0x7F gives
// 127 + 128 = 255, 0x80 gives -128 + 128 = 0 and 0xFF gives -1 + 128 = 127.
INSTANTIATE_TEST_SUITE_P(Params, RowPan,
                         ::testing::Values(PanCase{0x00, 128}, PanCase{0x80, 0}, PanCase{0x7F, 255}, PanCase{0xFF, 127},
                                           PanCase{0x01, 129}, PanCase{0x40, 192}));

// The cases above compare the gains with the same tables the replay reads, so they cannot notice
// wrong table contents. Fixed numbers at both ends do: parameter 0x80 is pan 0 and fully left,
// 0x7F is pan 255 and fully right.
TEST(RowPan, HardLeftAndRightGains) {
    SongPtr song = songWith({cmd(slot(RowCommand::Pan, 0x80)), cmd(slot(RowCommand::Pan, 0x7F))});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    playRow(song.get(), 0);
    EXPECT_EQ(ch->gainLeft, 254u);
    EXPECT_EQ(ch->gainRight, 0u);
    playRow(song.get(), 1);
    EXPECT_EQ(ch->gainLeft, 0u);
    EXPECT_EQ(ch->gainRight, 254u);
}

struct FilterCase {
    uint8_t param;
    int16_t filterHold, filterPos;
};

class RowFilter : public ::testing::TestWithParam<FilterCase> {};

// Before the row: filterHold 5, filterPos 20.
TEST_P(RowFilter, HoldOrSetAtOnce) {
    const FilterCase& c = GetParam();
    SongPtr song = songWith({cmd(slot(RowCommand::FilterPosition, c.param))});
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    ch->filterHold = 5;
    ch->filterPos = 20;
    playRow(song.get(), 0);
    EXPECT_EQ(ch->filterHold, c.filterHold);
    EXPECT_EQ(ch->filterPos, c.filterPos);
}

// 0x01 to 0x3F store the parameter as a hold and leave the position alone. 0x41 to 0x7F set the
// position to the parameter minus 0x40, so 0x60 gives 32 and 0x7F gives 63, and leave the hold
// alone. 0x00, 0x40 and values from 0x80 up change neither.
INSTANTIATE_TEST_SUITE_P(Params, RowFilter,
                         ::testing::Values(FilterCase{0x00, 5, 20}, FilterCase{0x01, 1, 20}, FilterCase{0x20, 32, 20},
                                           FilterCase{0x3F, 63, 20}, FilterCase{0x40, 5, 20}, FilterCase{0x41, 5, 1},
                                           FilterCase{0x60, 5, 32}, FilterCase{0x7F, 5, 63}, FilterCase{0x80, 5, 20},
                                           FilterCase{0xFF, 5, 20}));

// The filter command acts after the trigger, which would otherwise clear the hold and put the
// position back to 32.
TEST(RowFilter, ActsAfterTrigger) {
    // The two slots use the command's two forms: 0x50 sets the position to 0x10 and 0x0A sets the
    // hold. They write different fields, so both results survive side by side.
    SongPtr song = songWith({Row{.instrument = 1, .command = 4, .param = 0x50, .command2 = 4, .param2 = 0x0A}},
                            {InstrumentDesc{}});
    ASSERT_TRUE(song);
    playRow(song.get(), 0);
    EXPECT_EQ(song->channels[0].filterPos, 0x10);
    EXPECT_EQ(song->channels[0].filterHold, 0x0A);
}

struct SquareCase {
    uint8_t waveLength;
    uint8_t param;
    int16_t squareWidth;
};

class RowSquareWidth : public ::testing::TestWithParam<SquareCase> {};

// The width is scaled by the wave length of the instrument triggered in the same row.
TEST_P(RowSquareWidth, ScaledToWaveLength) {
    const SquareCase& c = GetParam();
    InstrumentDesc ins;
    ins.waveLength = c.waveLength;
    // Instrument and width command share the row on purpose. The trigger loads the wave length and
    // clears squareHold, so the command must follow it: run earlier, it would scale by the old
    // wave length and lose its hold.
    SongPtr song = songWith({Row{.instrument = 1, .command = 9, .param = c.param}}, {ins});
    ASSERT_TRUE(song);
    playRow(song.get(), 0);
    EXPECT_EQ(song->channels[0].squareWidth, c.squareWidth);
    EXPECT_EQ(song->channels[0].squareHold, 1);
}

// The shift is again 5 minus the wave length. 0x24 is 36, which stays 36 at wave length 5, becomes
// 36 >> 2 = 9 at 3 and 36 >> 5 = 1 at 0. 0x1F at 0 gives 0, and the width is still held. 0x80 at 2
// gives 128 >> 3 = 16.
INSTANTIATE_TEST_SUITE_P(Widths, RowSquareWidth,
                         ::testing::Values(SquareCase{5, 0x24, 36}, SquareCase{3, 0x24, 9}, SquareCase{0, 0x24, 1},
                                           SquareCase{0, 0x1F, 0}, SquareCase{5, 0xFF, 255}, SquareCase{2, 0x80, 16}));

TEST(RowExtended, VibratoDepth) {
    SongPtr song =
        songWith({cmd(extended(ExtendedCommand::VibratoDepth, 7)), cmd(extended(ExtendedCommand::VibratoDepth, 0))});
    ASSERT_TRUE(song);
    playRow(song.get(), 0);
    EXPECT_EQ(song->channels[0].vibratoDepth, 7);
    playRow(song.get(), 1);
    EXPECT_EQ(song->channels[0].vibratoDepth, 0);
}

struct TransposeCase {
    uint8_t formatVersion;
    Row row;
    int16_t transposeOverride;
};

class RowKeepTranspose : public ::testing::TestWithParam<TransposeCase> {};

// Before the row: transpose -5, transposeOverride 12.
TEST_P(RowKeepTranspose, OnlyEF1InNewerFormats) {
    const TransposeCase& c = GetParam();
    SongPtr song = songWith({c.row}, {}, c.formatVersion);
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    // The two values differ, so the result names its source: 12 means nothing was done, -5 means
    // transpose was copied into the override, and kNoTransposeOverride means a note ended it.
    ch->transpose = -5;
    ch->transposeOverride = 12;
    playRow(song.get(), 0);
    EXPECT_EQ(ch->transposeOverride, c.transposeOverride);
}

// The same command byte is ignored in format 0 and acts in format 1, and there only with the exact
// value 1. For a note with EF1 the order matters: the note clears 12 first, then -5 is copied in.
// Were the note handled last, the override would be lost in the row that asks for it.
INSTANTIATE_TEST_SUITE_P(Cases, RowKeepTranspose,
                         ::testing::Values(TransposeCase{0, cmd(extended(ExtendedCommand::KeepTranspose, 1)), 12},
                                           TransposeCase{1, cmd(extended(ExtendedCommand::KeepTranspose, 1)), -5},
                                           TransposeCase{1, cmd(extended(ExtendedCommand::KeepTranspose, 0)), 12},
                                           TransposeCase{1, cmd(extended(ExtendedCommand::KeepTranspose, 2)), 12},
                                           // A note ends the override first; EF1 in the same row sets it again.
                                           TransposeCase{0, Row{.note = 3}, kNoTransposeOverride},
                                           TransposeCase{1, Row{.note = 3, .command = 0xE, .param = 0xF1}, -5},
                                           TransposeCase{0, Row{.note = 3, .command = 3, .param = 1},
                                                         kNoTransposeOverride}));

// ---------------------------------------------------------------------------------------------
// Sequencing requests: jumps, breaks, tempo

struct SequencingCase {
    const char* name;
    Row row;
    int16_t currentPosition;
    int16_t jumpPosition;
    int16_t jumpRow;
    uint8_t breakPending;
    uint8_t songEnded;
    int16_t ticksPerRow;
};

class RowSequencing : public ::testing::TestWithParam<SequencingCase> {};

// Five positions, 64 rows per track, tempo 6; the request is read right after the row.
TEST_P(RowSequencing, Requests) {
    const SequencingCase& c = GetParam();
    // The tested row stands at row 0 of all five positions. The case can therefore pick its
    // starting position freely, which matters because jumps and breaks are judged relative to it.
    SongPtr song = loadDesc(moduleWithTracks({{c.row}, {c.row}, {c.row}, {c.row}, {c.row}}));
    ASSERT_TRUE(song);
    song->currentPosition = c.currentPosition;
    playRow(song.get(), 0);
    // These fields are requests, and the row does not act on them; currentPosition moves later.
    // The jump target is not limited to the five positions here either: JumpLargest leaves 1065.
    EXPECT_EQ(song->jumpPosition, c.jumpPosition);
    EXPECT_EQ(song->jumpRow, c.jumpRow);
    EXPECT_EQ(song->breakPending, c.breakPending);
    EXPECT_EQ(song->songEnded, c.songEnded);
    EXPECT_EQ(song->ticksPerRow, c.ticksPerRow);
}

// A jump computes jumpPosition * 100 + high nibble * 10 + low nibble, so 0x01 then 0x20 gives 1 *
// 100 + 20 = 120 and 0x1F gives 10 + 15 = 25. The largest is 900 + 150 + 15 = 1065. A target at or
// before the current position ends the song. A break always aims at the next position, with its
// row read the same decimal way: 0x63 is row 63, while 0x64 is beyond the 64 rows and becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowSequencing,
    ::testing::Values(
        SequencingCase{"HundredsLowNibble", cmd(slot(RowCommand::JumpHundreds, 0x15)), 0, 5, 0, 0, 0, 6},
        SequencingCase{"HundredsZeroIgnored", cmd(slot(RowCommand::JumpHundreds, 0x10)), 0, 0, 0, 0, 0, 6},
        SequencingCase{"HundredsTenIgnored", cmd(slot(RowCommand::JumpHundreds, 0x0A)), 0, 0, 0, 0, 0, 6},
        SequencingCase{"HundredsThenJump",
                       cmd(slot(RowCommand::JumpHundreds, 0x01), slot(RowCommand::PositionJump, 0x20)), 0, 120, 0, 1, 0,
                       6},
        // The hundreds digit must come first: B in slot 1 is multiplied by nothing.
        SequencingCase{"JumpThenHundreds",
                       cmd(slot(RowCommand::PositionJump, 0x20), slot(RowCommand::JumpHundreds, 0x01)), 0, 1, 0, 1, 0,
                       6},
        SequencingCase{"JumpForward", cmd(slot(RowCommand::PositionJump, 0x03)), 2, 3, 0, 1, 0, 6},
        SequencingCase{"JumpInPlace", cmd(slot(RowCommand::PositionJump, 0x02)), 2, 2, 0, 1, 1, 6},
        SequencingCase{"JumpBack", cmd(slot(RowCommand::PositionJump, 0x01)), 2, 1, 0, 1, 1, 6},
        SequencingCase{"JumpDecimalDigitsAbove9", cmd(slot(RowCommand::PositionJump, 0x1F)), 2, 25, 0, 1, 0, 6},
        SequencingCase{"JumpLargest", cmd(slot(RowCommand::JumpHundreds, 0x09), slot(RowCommand::PositionJump, 0xFF)),
                       0, 1065, 0, 1, 0, 6},
        SequencingCase{"Break", cmd(slot(RowCommand::PatternBreak, 0x12)), 1, 2, 12, 1, 0, 6},
        SequencingCase{"BreakLastRow", cmd(slot(RowCommand::PatternBreak, 0x63)), 1, 2, 63, 1, 0, 6},
        SequencingCase{"BreakBeyondTrack", cmd(slot(RowCommand::PatternBreak, 0x64)), 1, 2, 0, 1, 0, 6},
        SequencingCase{"BreakDigitsAbove9", cmd(slot(RowCommand::PatternBreak, 0x1F)), 1, 2, 25, 1, 0, 6},
        // A break after a jump replaces its target, but the jump's end of song stays.
        SequencingCase{"JumpBackThenBreak",
                       cmd(slot(RowCommand::PositionJump, 0x00), slot(RowCommand::PatternBreak, 0x04)), 3, 4, 4, 1, 1,
                       6},
        SequencingCase{"TempoThree", cmd(slot(RowCommand::Tempo, 0x03)), 0, 0, 0, 0, 0, 3},
        SequencingCase{"TempoLargest", cmd(slot(RowCommand::Tempo, 0xFF)), 0, 0, 0, 0, 0, 255},
        SequencingCase{"TempoZeroEndsSong", cmd(slot(RowCommand::Tempo, 0x00)), 0, 0, 0, 0, 1, 0},
        SequencingCase{"SecondSlotTempoWins", cmd(slot(RowCommand::Tempo, 0x02), slot(RowCommand::Tempo, 0x04)), 0, 0,
                       0, 0, 0, 4}),
    [](const ::testing::TestParamInfo<SequencingCase>& each) { return std::string(each.param.name); });

// Several channels' jumps multiply up in 16 bits; the wrapped target, read unsigned, lies
// beyond the current position, so the row itself does not end the song.
TEST(RowSequencing, JumpsOfSeveralChannelsWrapIn16Bits) {
    image::ModuleDesc desc =
        moduleWithRows({cmd(slot(RowCommand::JumpHundreds, 0x09), slot(RowCommand::PositionJump, 0x99))});
    desc.tracks.push_back({cmd(slot(RowCommand::PositionJump, 0x99))});
    desc.positions[0][1].track = 2;
    SongPtr song = loadDesc(desc);
    ASSERT_TRUE(song);
    // Both channels play the same row, so it is set once and applyRow is called for each.
    // jumpPosition is shared by the song and not cleared in between, which lets channel 1 build on
    // the result of channel 0.
    song->currentRow = 0;
    applyRow(song.get(), &song->channels[0]);
    // 9 * 100 + 9 * 10 + 9 = 999. Channel 1 then multiplies this again: 999 * 100 + 99 = 99999,
    // which no longer fits in 16 bits.
    EXPECT_EQ(song->jumpPosition, 999);
    applyRow(song.get(), &song->channels[1]);
    EXPECT_EQ(song->jumpPosition, -31073);  // 99999 in 16 bits: 34463 unsigned
    // The comparison with position 0 must use the unsigned value. Read as signed, -31073 would lie
    // before the current position and count as a jump back, ending the song.
    EXPECT_EQ(song->songEnded, 0);
    EXPECT_EQ(song->breakPending, 1);
}

// The row is found through the position list at the time of the call, not through trackIndex.
TEST(RowLocate, TrackFromPositionList) {
    SongPtr song = loadDesc(moduleWithTracks({{Row{.note = 7}}, {Row{.note = 9}}}));
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    // trackIndex is made to disagree with the position: it names the track with note 7, while
    // position 1 of the list leads to the track with note 9. Getting 9 shows that the position
    // list decides, so a test or caller may change currentPosition without updating trackIndex
    // first.
    ch->trackIndex = 1;
    song->currentPosition = 1;
    playRow(song.get(), 0);
    EXPECT_EQ(ch->rowNote, 9);
}

}  // namespace
}  // namespace tickplay
