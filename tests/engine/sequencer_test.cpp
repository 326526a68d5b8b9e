// The tick sequencer on tiny songs: tempo and row timing, position changes and the end of the
// song; and the block in which each reference song ends.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/module/song.h"
#include "engine/replay/sequencer.h"
#include "support/files.h"
#include "support/tiny_song.h"

namespace tickplay {
namespace {

using image::InstrumentDesc;
using image::Row;
using rowtest::cmd;
using rowtest::extended;
using rowtest::loadDesc;
using rowtest::moduleWithTracks;
using rowtest::slot;

// Ticks (1-based) on which a row starts, over the first `ticks` ticks: the first tick, and
// every tick after one that moved currentRow or currentPosition.
std::vector<int> rowStartTicks(Song* song, int ticks) {
    std::vector<int> starts;
    bool due = true;
    for (int t = 1; t <= ticks; ++t) {
        if (due) starts.push_back(t);
        const int16_t row = song->currentRow, position = song->currentPosition;
        playTick(song);
        due = song->currentRow != row || song->currentPosition != position;
    }
    return starts;
}

// ---------------------------------------------------------------------------------------------
// Tempo and row timing

struct TimingCase {
    const char* name;
    std::vector<Row> rows;
    std::vector<int> starts;  // first four row-start ticks
};

class SequencerTempo : public ::testing::TestWithParam<TimingCase> {};

TEST_P(SequencerTempo, RowStartTicks) {
    const TimingCase& c = GetParam();
    SongPtr song = loadDesc(moduleWithTracks({c.rows}, 8));
    ASSERT_TRUE(song);
    std::vector<int> starts = rowStartTicks(song.get(), 40);
    starts.resize(4);
    EXPECT_EQ(starts, c.starts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SequencerTempo,
    ::testing::Values(TimingCase{"DefaultTempo", {}, {1, 7, 13, 19}},
                      // A speed command rules the very row that holds it, and the rows after it.
                      TimingCase{"SpeedThreeOnFirstRow", {cmd(slot(RowCommand::Tempo, 3))}, {1, 4, 7, 10}},
                      TimingCase{"SpeedThreeOnSecondRow", {Row{}, cmd(slot(RowCommand::Tempo, 3))}, {1, 7, 10, 13}},
                      TimingCase{"SpeedOne", {cmd({}, slot(RowCommand::Tempo, 1))}, {1, 2, 3, 4}},
                      // A delayed row sets its tempo only when it plays: the countdown of its own row was
                      // already loaded with the old tempo.
                      TimingCase{"DelayedSpeed",
                                 {cmd(slot(RowCommand::Tempo, 3), extended(ExtendedCommand::NoteDelay, 2))},
                                 {1, 7, 10, 13}}),
    [](const ::testing::TestParamInfo<TimingCase>& each) { return std::string(each.param.name); });

// Each row is played on its first tick and held for the rest.
TEST(SequencerTempo, RowsPlayedOnTheirFirstTick) {
    SongPtr song = loadDesc(moduleWithTracks({{Row{.note = 1}, Row{.note = 2}, Row{.note = 3}}}, 8));
    ASSERT_TRUE(song);
    const int expected[] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3};
    for (int t = 0; t < 13; ++t) {
        playTick(song.get());
        EXPECT_EQ(song->channels[0].rowNote, expected[t]) << "tick " << t + 1;
    }
}

// Tempo 0 freezes the sequencer on its row, which is played again on every tick.
TEST(SequencerTempo, SpeedZeroReplaysTheRow) {
    SongPtr song = loadDesc(
        moduleWithTracks({{Row{}, cmd(slot(RowCommand::Tempo, 0x00), extended(ExtendedCommand::FineSlideUp, 1))}}, 4));
    ASSERT_TRUE(song);
    for (int t = 0; t < 6; ++t) playTick(song.get());
    ASSERT_EQ(song->currentRow, 1);
    for (int t = 1; t <= 10; ++t) {
        playTick(song.get());
        EXPECT_EQ(song->currentRow, 1);
        EXPECT_EQ(song->currentPosition, 0);
        EXPECT_EQ(song->ticksLeft, 0);
        EXPECT_EQ(song->ticksPerRow, 0);
        EXPECT_EQ(song->songEnded, 1);
        EXPECT_EQ(song->channels[0].slideOffset, -t) << "the fine slide is applied once per tick";
    }
}

// The frame update and the audio refresh run on every tick, not only on row ticks: a
// 12-frame attack rises by one step per tick and reaches the mixer volume at once.
TEST(SequencerTempo, FrameAndRefreshEveryTick) {
    InstrumentDesc ins;
    ins.attackFrames = 12;
    ins.attackVolume = 64;
    image::ModuleDesc desc = moduleWithTracks({{Row{.note = 25, .instrument = 1}}});
    desc.instruments = {ins};
    SongPtr song = loadDesc(desc);
    ASSERT_TRUE(song);
    const Channel& ch = song->channels[0];
    const int32_t step = 64 * 256 / 12;
    for (int t = 1; t <= 11; ++t) {
        playTick(song.get());
        EXPECT_EQ(ch.envLevel, t * step) << "tick " << t;
        EXPECT_EQ(ch.mixVolume, (t * step) >> 8) << "tick " << t;
    }
}

// ---------------------------------------------------------------------------------------------
// End of the song

struct EndCase {
    int positions;
    uint16_t restart;
    int endTick;
};

class SequencerEnd : public ::testing::TestWithParam<EndCase> {};

// Four-row tracks; channel 0 plays track p + 1 at position p, whose rows hold notes 10p + 1..4.
TEST_P(SequencerEnd, WrapsToRestartAndRefetches) {
    const EndCase& c = GetParam();
    std::vector<std::vector<Row>> tracks;
    for (int p = 0; p < c.positions; ++p) {
        std::vector<Row> rows;
        for (int r = 0; r < 4; ++r) rows.push_back(Row{.note = static_cast<uint8_t>(10 * p + r + 1)});
        tracks.push_back(rows);
    }
    image::ModuleDesc desc = moduleWithTracks(tracks, 4);
    desc.restartPosition = c.restart;
    SongPtr song = loadDesc(desc);
    ASSERT_TRUE(song);
    Channel* ch = &song->channels[0];
    for (int t = 1; t < c.endTick; ++t) {
        playTick(song.get());
        ASSERT_EQ(song->songEnded, 0) << "tick " << t;
    }
    playTick(song.get());
    EXPECT_EQ(song->songEnded, 1);
    EXPECT_EQ(song->currentPosition, c.restart);
    EXPECT_EQ(song->currentRow, 0);
    EXPECT_EQ(song->fetchPosition, 1);
    EXPECT_EQ(ch->rowNote, 10 * (c.positions - 1) + 4);

    ch->trackIndex = 0;  // shows the fetch on the next tick
    playTick(song.get());
    EXPECT_EQ(song->fetchPosition, 0);
    EXPECT_EQ(ch->trackIndex, c.restart + 1);
    EXPECT_EQ(ch->rowNote, 10 * c.restart + 1);
    EXPECT_EQ(song->songEnded, 1) << "never lowered by the sequencer";
}

INSTANTIATE_TEST_SUITE_P(Songs, SequencerEnd,
                         ::testing::Values(EndCase{1, 0, 24}, EndCase{2, 1, 48}, EndCase{3, 2, 72}, EndCase{3, 0, 72}));

// While the last position plays, the following position is position 0, not the restart.
TEST(SequencerEnd, NextTrackIsPositionZeroAtTheEnd) {
    image::ModuleDesc desc = moduleWithTracks({{}, {}, {}}, 4);
    desc.restartPosition = 1;
    SongPtr song = loadDesc(desc);
    ASSERT_TRUE(song);
    const Channel& ch = song->channels[0];
    const int expectedTrack[] = {1, 2, 3};
    const int expectedNext[] = {2, 3, 1};
    for (int p = 0; p < 3; ++p) {
        playTick(song.get());  // fetches position p
        EXPECT_EQ(ch.trackIndex, expectedTrack[p]);
        EXPECT_EQ(ch.nextTrackIndex, expectedNext[p]);
        for (int t = 1; t < 24; ++t) playTick(song.get());
    }
    playTick(song.get());  // the restart position
    EXPECT_EQ(ch.trackIndex, 2);
    EXPECT_EQ(ch.nextTrackIndex, 3);
}

// The transpose is fetched with the track, sign-extended.
TEST(SequencerEnd, FetchesTransposes) {
    image::ModuleDesc desc = moduleWithTracks({{}, {}}, 1);
    desc.positions[0][0].transpose = -12;
    desc.positions[1][0].transpose = 100;
    desc.positions[1][3].transpose = -128;
    SongPtr song = loadDesc(desc);
    ASSERT_TRUE(song);
    playTick(song.get());
    EXPECT_EQ(song->channels[0].transpose, -12);
    for (int t = 0; t < 6; ++t) playTick(song.get());
    EXPECT_EQ(song->channels[0].transpose, 100);
    EXPECT_EQ(song->channels[3].transpose, -128);
}

// ---------------------------------------------------------------------------------------------
// Breaks and jumps

struct JumpCase {
    const char* name;
    Row row0;          // row 0 of position 0, channel 0
    Row row0Channel1;  // row 0 of position 0, channel 1
    size_t positions;
    uint16_t restart;
    uint8_t endedAtOnce;  // songEnded after the row's first tick
    int16_t position, row;
    uint8_t ended;  // after the row's last tick
};

class SequencerJump : public ::testing::TestWithParam<JumpCase> {};

// Tempo 6: the change is taken after the sixth tick of the row, never earlier.
TEST_P(SequencerJump, TargetAtOrBeyondEndRestarts) {
    const JumpCase& c = GetParam();
    std::vector<std::vector<Row>> tracks(c.positions);
    tracks[0] = {c.row0};
    image::ModuleDesc desc = moduleWithTracks(tracks);
    desc.restartPosition = c.restart;
    desc.tracks.push_back({c.row0Channel1});
    desc.positions[0][1].track = static_cast<uint8_t>(desc.tracks.size() - 1);
    SongPtr song = loadDesc(desc);
    ASSERT_TRUE(song);
    playTick(song.get());
    EXPECT_EQ(song->songEnded, c.endedAtOnce);
    for (int t = 2; t <= 5; ++t) {
        playTick(song.get());
        EXPECT_EQ(song->currentPosition, 0) << "tick " << t;
        EXPECT_EQ(song->currentRow, 0) << "tick " << t;
    }
    playTick(song.get());
    EXPECT_EQ(song->currentPosition, c.position);
    EXPECT_EQ(song->currentRow, c.row);
    EXPECT_EQ(song->songEnded, c.ended);
    EXPECT_EQ(song->breakPending, 0);
    EXPECT_EQ(song->jumpPosition, 0);
    EXPECT_EQ(song->jumpRow, 0);
    EXPECT_EQ(song->fetchPosition, 1);
    playTick(song.get());  // the new position is fetched without reading past the list
    EXPECT_EQ(song->channels[0].trackIndex, c.position + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SequencerJump,
    ::testing::Values(JumpCase{"BreakToNext", cmd(slot(RowCommand::PatternBreak, 0x05)), {}, 3, 1, 0, 1, 5, 0},
                      JumpCase{"BreakAtLastPosition", cmd(slot(RowCommand::PatternBreak, 0x05)), {}, 1, 0, 0, 0, 5, 1},
                      JumpCase{"JumpForward", cmd(slot(RowCommand::PositionJump, 0x02)), {}, 3, 1, 0, 2, 0, 0},
                      JumpCase{"JumpInPlace", cmd(slot(RowCommand::PositionJump, 0x00)), {}, 3, 1, 1, 0, 0, 1},
                      JumpCase{"JumpToCount", cmd(slot(RowCommand::PositionJump, 0x03)), {}, 3, 1, 0, 1, 0, 1},
                      JumpCase{"JumpBeyondCount", cmd(slot(RowCommand::PositionJump, 0x07)), {}, 3, 1, 0, 1, 0, 1},
                      JumpCase{"JumpHundreds",
                               cmd(slot(RowCommand::JumpHundreds, 0x09), slot(RowCommand::PositionJump, 0x99)),
                               {},
                               3,
                               2,
                               0,
                               2,
                               0,
                               1},
                      // 999 * 100 + 99 wraps to -31073: unsigned it lies beyond the list.
                      JumpCase{"JumpWrappedNegative",
                               cmd(slot(RowCommand::JumpHundreds, 0x09), slot(RowCommand::PositionJump, 0x99)),
                               cmd(slot(RowCommand::PositionJump, 0x99)), 3, 1, 0, 1, 0, 1},
                      // D then B: the break's row stays, the multiplied target (101) ends the song.
                      JumpCase{"JumpBeyondAtBreakRow",
                               cmd(slot(RowCommand::PatternBreak, 0x05), slot(RowCommand::PositionJump, 0x01)),
                               {},
                               3,
                               2,
                               0,
                               2,
                               5,
                               1},
                      // A break in a higher channel replaces a lower channel's jump target.
                      JumpCase{"BreakAfterJump", cmd(slot(RowCommand::PositionJump, 0x02)),
                               cmd(slot(RowCommand::PatternBreak, 0x03)), 3, 1, 0, 1, 3, 0}),
    [](const ::testing::TestParamInfo<JumpCase>& each) { return std::string(each.param.name); });

// ---------------------------------------------------------------------------------------------
// Note delay and note cut in time

// A one-row song whose row plays note 20 with a steady instrument, plus the row's commands.
SongPtr songPlayingNote20(Row row) {
    row.note = 20;
    row.instrument = 1;
    image::ModuleDesc desc = moduleWithTracks({{row}});
    desc.instruments = {InstrumentDesc{}};
    return loadDesc(desc);
}

struct DelayTimingCase {
    const char* name;
    Row row;
    int playTick;  // tick on which the instrument is triggered
};

class SequencerNoteDelay : public ::testing::TestWithParam<DelayTimingCase> {};

TEST_P(SequencerNoteDelay, PlaysOnFrameX) {
    const DelayTimingCase& c = GetParam();
    SongPtr song = songPlayingNote20(c.row);
    ASSERT_TRUE(song);
    for (int t = 1; t <= 6; ++t) {
        playTick(song.get());
        EXPECT_EQ(song->channels[0].instrument != nullptr, t >= c.playTick) << "tick " << t;
        EXPECT_EQ(song->channels[0].rowNote, t >= c.playTick ? 20 : 0) << "tick " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SequencerNoteDelay,
    ::testing::Values(DelayTimingCase{"ED3", cmd(extended(ExtendedCommand::NoteDelay, 3)), 4},
                      DelayTimingCase{"ED1", cmd(extended(ExtendedCommand::NoteDelay, 1)), 2},
                      DelayTimingCase{"ED5", cmd(extended(ExtendedCommand::NoteDelay, 5)), 6},
                      DelayTimingCase{"ED0", cmd(extended(ExtendedCommand::NoteDelay, 0)), 1},
                      DelayTimingCase{"ED6", cmd(extended(ExtendedCommand::NoteDelay, 6)), 1},
                      DelayTimingCase{
                          "SecondSlotED2",
                          cmd(extended(ExtendedCommand::NoteDelay, 7), extended(ExtendedCommand::NoteDelay, 2)), 3}),
    [](const ::testing::TestParamInfo<DelayTimingCase>& each) { return std::string(each.param.name); });

struct CutTimingCase {
    const char* name;
    Row row;
    int cutTick;  // tick after which noteVolume is 0; 0 = not within the row
};

class SequencerNoteCut : public ::testing::TestWithParam<CutTimingCase> {};

TEST_P(SequencerNoteCut, CutsOnFrameX) {
    const CutTimingCase& c = GetParam();
    SongPtr song = songPlayingNote20(c.row);
    ASSERT_TRUE(song);
    for (int t = 1; t <= 6; ++t) {
        playTick(song.get());
        const bool cut = c.cutTick != 0 && t >= c.cutTick;
        EXPECT_EQ(song->channels[0].noteVolume, cut ? 0 : 64) << "tick " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SequencerNoteCut,
    ::testing::Values(
        CutTimingCase{"EC2", cmd(extended(ExtendedCommand::NoteCut, 2)), 3},
        CutTimingCase{"EC5", cmd(extended(ExtendedCommand::NoteCut, 5)), 6},
        CutTimingCase{"EC0", cmd(extended(ExtendedCommand::NoteCut, 0)), 0},
        CutTimingCase{"EC6", cmd(extended(ExtendedCommand::NoteCut, 6)), 0},
        // A tempo set first in the same row bounds the cut.
        CutTimingCase{"EC4AfterSpeedFour", cmd(slot(RowCommand::Tempo, 4), extended(ExtendedCommand::NoteCut, 4)), 0},
        CutTimingCase{"EC3AfterSpeedFour", cmd(slot(RowCommand::Tempo, 4), extended(ExtendedCommand::NoteCut, 3)), 4}),
    [](const ::testing::TestParamInfo<CutTimingCase>& each) { return std::string(each.param.name); });

// ---------------------------------------------------------------------------------------------
// Reference songs: the block in which each song ends (the traces are compared tick by tick
// elsewhere; these lists reach up to 1500 blocks past their 200 ticks)

size_t countLines(const std::string& path) {
    std::ifstream in(path);
    size_t n = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) ++n;
    }
    return n;
}

class SequencerReference : public ::testing::TestWithParam<const char*> {};

std::string vectorPath(const char* name, const char* ext) {
    return std::string(TICKPLAY_TEST_DATA_DIR) + "/vectors/" + name + ext;
}

SongPtr loadVector(const char* name) {
    LoadError error = LoadError::None;
    SongPtr song = loadtest::loadBytes(test::readBytes(vectorPath(name, ".hvl")), &error);
    EXPECT_NE(song, nullptr) << loadErrorText(error);
    return song;
}

// The block lists stop with the block in which the song ends (lists of 8 blocks may stop
// earlier than the end, lists of 1500 before it).
TEST_P(SequencerReference, EndsInTheListedBlock) {
    SongPtr song = loadVector(GetParam());
    ASSERT_TRUE(song);
    const size_t blocks = countLines(vectorPath(GetParam(), ".sha256"));
    ASSERT_GE(blocks, 8u);
    for (size_t b = 1; b <= blocks; ++b) {
        for (int i = 0; i < song->speedMultiplier; ++i) playTick(song.get());
        if (b < blocks) {
            if (blocks > 8) {
                ASSERT_EQ(song->songEnded, 0) << "block " << b;
            }
        } else if (blocks > 8 && blocks < 1500) {
            EXPECT_EQ(song->songEnded, 1) << "block " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, SequencerReference,
                         ::testing::Values("v301", "v302", "v303", "v305", "v306", "v309", "v310", "v313", "v317",
                                           "v319", "v325", "v328", "v329", "v338"));

}  // namespace
}  // namespace tickplay
