// What the player draws, at every width: the status line's fields keep their columns and drop
// whole in their order, the final line shortens, the tracker view narrows its cells and pages
// its channels, and the screen region rewrites only the lines that changed.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "player/screen_region.h"
#include "player/status_line.h"
#include "player/tracker_view.h"

namespace tickplay {
namespace {

// Checks the text that the player's drawing functions return, by comparing strings and without a
// terminal. The status and final line tests fill a StatusFacts, mostly from busySong, and ask for
// the line at a given room in columns. The tracker tests pass FixedCells as the cell source
// together with a frame, which says where the song is, and a style, which says how much room there
// is. The region test keeps one ScreenRegion through a series of updates, so each expected string
// depends on what the calls before it left on the screen.
constexpr size_t kNarrowest = 20;
constexpr size_t kWidest = 300;

// A 16-channel song two thirds through, in a list of 17.
StatusFacts busySong() {
    // Times count in blocks, 50 to the second: 12 * 50 is drawn as 0:12 and 109 * 50 as 1:49. The
    // position is zero-based here and drawn from one (7 gives 08/61), while the row is drawn as it
    // stands (07).
    StatusFacts f;
    f.songBlock = 12 * 50;
    f.totalBlocks = 109 * 50;
    f.position = 7;
    f.positionCount = 61;
    f.row = 7;
    f.rowCount = 64;
    f.ticksPerRow = 6;
    f.track = 2;
    f.trackCount = 17;
    f.channelCount = 16;
    // Levels run 0 to 8 over channels 0 to 8, then 0 to 6 over channels 9 to 15, so the meters
    // show each height, including the blank of level 0. Bit 4 of the mute mask puts a dash where
    // channel 4 would show level 4.
    for (int ch = 0; ch < 16; ++ch) f.meterLevels[ch] = static_cast<uint8_t>(ch % 9);
    f.muted = 1u << 4;
    return f;
}

// Where each label starts, in columns: the fields that never move.
std::map<std::string, size_t> labelColumns(const std::string& line) {
    std::map<std::string, size_t> at;
    for (const char* label : {"pos ", "row ", "spd ", "track ", "gain ", "loop", "paused"}) {
        const size_t byte = line.find(label);
        // Measures the text before the label in columns, not bytes, because a meter block takes
        // three bytes in UTF-8 but one column. A label that is not drawn gets no entry.
        if (byte != std::string::npos) at[label] = textColumns(line.substr(0, byte));
    }
    return at;
}

TEST(StatusLine, TheWholeLineWithLabelsAndFixedFields) {
    StatusFacts f = busySong();
    f.gainDb = 3;
    f.looping = true;
    EXPECT_EQ(statusLine(f, "", 120),
              "0:12/1:49  pos 08/61  row 07  spd 6    track  2/17  "
              " \u2581\u2582\u2583-\u2585\u2586\u2587\u2588 \u2581\u2582\u2583\u2584\u2585\u2586  loop  gain +3");
    // A gain of 0 dB and a loop that is off draw nothing, and the word paused takes the place of
    // the meters. A message takes the place of everything from the speed on, the word paused
    // included.
    f.gainDb = 0;
    f.looping = false;
    f.paused = true;
    EXPECT_EQ(statusLine(f, "", 120), "0:12/1:49  pos 08/61  row 07  spd 6    track  2/17  paused");
    EXPECT_EQ(statusLine(f, "no channel 9: the song has 8", 120),
              "0:12/1:49  pos 08/61  row 07  no channel 9: the song has 8");
    // Narrower, the row and then the position make way for it.
    EXPECT_EQ(statusLine(f, "no channel 9: the song has 8", 50), "0:12/1:49  pos 08/61  no channel 9: the song has 8");
    // The clock and its gap take 11 of the 30 columns, so the message is cut to the 19 that
    // remain. At 50 the clock, position and message fit exactly: 9 + 2 + 9 + 2 + 28.
    EXPECT_EQ(statusLine(f, "no channel 9: the song has 8", 30), "0:12/1:49  no channel 9: the s");
}

TEST(StatusLine, FitsEveryWidthAndNoFieldMoves) {
    // Runs from 19 to 299 columns, starting one below the narrowest width.
    for (size_t room = kNarrowest - 1; room < kWidest; ++room) {
        StatusFacts f = busySong();
        const std::string first = statusLine(f, "", room);
        EXPECT_LE(textColumns(first), room) << first;
        EXPECT_EQ(first.substr(0, 9), "0:12/1:49") << "the clock is the last field to go, room " << room;
        // Another moment of the same song: a row of two digits, other meters, paused, gain and loop on.
        f.row = 12;
        f.position = 58;
        f.ticksPerRow = 12;
        f.songBlock = 100 * 50;
        f.gainDb = -30;
        f.looping = true;
        for (uint8_t& level : f.meterLevels) level = 8;
        const std::string later = statusLine(f, "", room);
        EXPECT_LE(textColumns(later), room) << later;
        std::map<std::string, size_t> before = labelColumns(first), after = labelColumns(later);
        // Only labels drawn at both moments are compared, since a field may have been dropped for
        // lack of room. The first line has no gain or loop, so this covers position, row, speed
        // and track.
        for (const auto& [label, column] : before)
            if (after.count(label) != 0) {
                EXPECT_EQ(after[label], column) << label << " moved at room " << room;
            }
        f.paused = true;
        const std::string paused = statusLine(f, "", room);
        EXPECT_LE(textColumns(paused), room);
        // Even at 19 columns the word must be there: clock, gap and paused need 9 + 2 + 6 = 17.
        EXPECT_NE(paused.find("paused"), std::string::npos) << "room " << room << ": " << paused;
        const std::string said = statusLine(f, "a message longer than the narrowest terminal by far", room);
        EXPECT_LE(textColumns(said), room);
    }
}

TEST(StatusLine, FieldsGoInTheirOrder) {
    StatusFacts f = busySong();
    f.gainDb = 1;
    f.looping = true;
    // As the room shrinks, the fields leave in this order and never come back.
    const char* order[] = {"gain ", "loop", "spd ", "track ", "row ", "pos ", "\u2581"};
    // Index of the first field in the list that is still drawn. The while loop below can step it
    // over several fields that leave at the same width.
    size_t gone = 0;
    for (size_t room = kWidest; room >= kNarrowest - 1; --room) {
        const std::string line = statusLine(f, "", room);
        while (gone < std::size(order) && line.find(order[gone]) == std::string::npos) ++gone;
        // Each field from the index on must still be there. If the row left while the track was
        // still drawn, the index would stay at the track and this loop would find the row missing.
        for (size_t k = gone; k < std::size(order); ++k)
            EXPECT_NE(line.find(order[k]), std::string::npos) << order[k] << " left before its turn at " << room;
    }
    EXPECT_EQ(gone, std::size(order));
}

TEST(StatusLine, AnUnknownLengthAndAOneTrackList) {
    StatusFacts f;
    // 99 blocks are 1.98 seconds and show as 0:02, so the clock rounds to the nearest second. With
    // no total set the length is drawn as -:--, and with no track count set there is no track
    // field.
    f.songBlock = 99;
    f.positionCount = 5;
    f.rowCount = 16;
    f.ticksPerRow = 6;
    f.channelCount = 4;
    EXPECT_EQ(statusLine(f, "", 100), "0:02/-:--  pos 1/5  row 00  spd 6");
}

TEST(FinalLine, ShortensToEveryWidth) {
    StatusFacts f = busySong();
    f.songBlock = 61 * 50;
    EXPECT_EQ(finalLine("stopped", f, 200), "stopped at position 8/61, row 7, after 1:01 of 1:49");
    EXPECT_EQ(finalLine("stopped (the WAV file is full)", f, 200),
              "stopped (the WAV file is full) at position 8/61, row 7, after 1:01 of 1:49");
    for (size_t room = kNarrowest - 1; room < kWidest; ++room) {
        const std::string line = finalLine("stopped (the WAV file is full)", f, room);
        EXPECT_LE(textColumns(line), room) << line;
        // Searching backwards from index 0 can match only at the start, so this is a test for the
        // prefix. The full outcome has 30 columns and has to be shortened itself at the narrow
        // end.
        EXPECT_EQ(line.rfind("stopped", 0), 0u) << line;
        EXPECT_NE(line.find("1:01"), std::string::npos) << "the time goes last: " << line;
    }
    // This form is exactly 23 columns long. At 19 the position goes too and the time stays.
    EXPECT_EQ(finalLine("ended", f, 23), "ended at pos 8/61, 1:01");
    EXPECT_EQ(finalLine("ended", f, 19), "ended at 1:01");
}

// Cells that say where they are: note = channel + 1, instrument = row.
class FixedCells final : public CellSource {
public:
    bool cell(uint32_t position, uint32_t row, uint32_t channel, ViewCell* cell) const override {
        // Only position 3 with rows 0 to 15 has cells; for the rest the source answers false and
        // leaves the cell untouched.
        if (position != 3 || row >= 16 || channel >= channels) return false;
        cell->rowNote = static_cast<uint8_t>(channel + 1);
        cell->note = static_cast<int16_t>(channel + 1 + (channel == 2 ? 60 : 0));  // channel 3 out of tune
        cell->instrument = static_cast<uint8_t>(row);
        cell->command = 0xA;
        cell->param = 0x0F;
        // Only channel index 1 has a second command, drawn as C40; the others show 000.
        cell->command2 = channel == 1 ? 0xC : 0;
        cell->param2 = channel == 1 ? 0x40 : 0;
        return true;
    }
    uint32_t channels = 4;
};

// The line without its colour sequences (ESC [ digits m).
std::string visible(const std::string& line) {
    std::string text;
    for (size_t at = 0; at < line.size(); ++at) {
        // Stops on the closing m, which the outer loop's increment then steps over. A sequence
        // with no m ends the scan at the end of the line.
        if (line[at] == '\033') {
            while (at < line.size() && line[at] != 'm') ++at;
            continue;
        }
        text += line[at];
    }
    return text;
}

TEST(TrackerView, RowsAroundTheCurrentOneInTheWidestCells) {
    FixedCells cells;
    ViewFrame frame;
    frame.position = 3;
    frame.row = 1;
    frame.rowCount = 16;
    frame.channelCount = 4;
    frame.muted = 1u << 3;
    ViewStyle style;
    style.room = 79;
    // The heading takes one line and the current row stands at index 1 + (lines - 1) / 2. With 5
    // lines that is index 3, so rows -1 to 2 are shown; the later tests agree, with 10 lines
    // giving index 5.
    style.lines = 5;
    const std::vector<std::string> lines = trackerLines(cells, frame, style);
    const std::vector<std::string> expected = {
        "row|1             |2             |3             |4 muted       ",
        "",  // row -1: before the track
        " 00|C-1 00 A0F 000|C#1 00 A0F C40|??? 00 A0F 000|D#1 00 A0F 000",
        ">01|C-1 01 A0F 000|C#1 01 A0F C40|??? 01 A0F 000|D#1 01 A0F 000",
        " 02|C-1 02 A0F 000|C#1 02 A0F C40|??? 02 A0F 000|D#1 02 A0F 000",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(cellText(ViewCell{}), "--- 00 000 000");
}

TEST(TrackerView, NarrowsItsCellsThenPagesItsChannels) {
    FixedCells cells;
    cells.channels = 16;
    ViewFrame frame;
    frame.position = 3;
    frame.row = 15;
    frame.rowCount = 16;
    frame.channelCount = 16;
    ViewStyle style;
    style.lines = 3;
    // A full cell has 14 columns plus its separator, so 16 channels would need 3 + 16 * 15 = 243.
    // At 179 the second command is left out.
    style.room = 3 + 16 * 11;  // every channel at 10 columns
    EXPECT_EQ(trackerLines(cells, frame, style)[1], " 14|C-1 14 A0F|C#1 14 A0F|" +
                                                        std::string("??? 14 A0F|D#1 14 A0F") +
                                                        "|E-1 14 A0F|F-1 14 A0F|F#1 14 A0F|G-1 14 A0F|G#1 14 A0F|A-1 "
                                                        "14 A0F|A#1 14 A0F|B-1 14 A0F|C-2 14 A0F|C#2 14 A0F|D-2 14 "
                                                        "A0F|D#2 14 A0F");
    style.room = 3 + 16 * 4;  // the notes alone
    EXPECT_EQ(trackerLines(cells, frame, style)[2],
              ">15|C-1|C#1|???|D#1|E-1|F-1|F#1|G-1|G#1|A-1|A#1|B-1|C-2|C#2|D-2|D#2");
    EXPECT_EQ(trackerPages(16, style.room), 1u);
    // The row column takes 3 and each bare note 4 with its separator, so (19 - 3) / 4 = 4 channels
    // fit and 16 channels make 4 pages.
    style.room = 19;  // four channels a page
    EXPECT_EQ(trackerPages(16, style.room), 4u);
    style.page = 1;
    // Pages count from zero in the style but from one in the heading, where 2/4 replaces the word
    // row.
    EXPECT_EQ(trackerLines(cells, frame, style)[0], "2/4|5  |6  |7  |8  ");
    // 5 modulo 4 is page 1 again, so the cells start at channel 5, whose note is E-1.
    style.page = 5;  // modulo the pages
    EXPECT_EQ(trackerLines(cells, frame, style)[2], ">15|E-1|F-1|F#1|G-1");
}

TEST(TrackerView, EveryLineFitsEveryWidthWithOrWithoutColour) {
    FixedCells cells;
    cells.channels = 16;
    ViewFrame frame;
    frame.position = 3;
    frame.row = 8;
    frame.rowCount = 16;
    frame.channelCount = 16;
    frame.muted = 0x00F0;
    for (bool colour : {false, true}) {
        for (size_t room = kNarrowest - 1; room < kWidest; ++room) {
            ViewStyle style;
            style.room = room;
            style.lines = 10;
            style.colour = colour;
            const std::vector<std::string> lines = trackerLines(cells, frame, style);
            // Stops the test on a wrong count, because lines[5] is read below.
            ASSERT_EQ(lines.size(), 10u);
            for (const std::string& line : lines) {
                EXPECT_LE(visible(line).size(), room) << line;
                if (!colour) {
                    EXPECT_EQ(line.find('\033'), std::string::npos) << "an escape without colours";
                }
            }
            // The current row is marked either way.
            EXPECT_EQ(visible(lines[5]).rfind(">08|", 0), 0u) << lines[5];
        }
    }
}

TEST(TrackerView, ColoursMarkTheCurrentRowAndDimTheMutedChannels) {
    FixedCells cells;
    ViewFrame frame;
    frame.position = 3;
    frame.row = 0;
    frame.rowCount = 16;
    frame.channelCount = 4;
    frame.muted = 1u << 1;
    ViewStyle style;
    style.lines = 2;
    style.colour = true;
    const std::vector<std::string> lines = trackerLines(cells, frame, style);
    // The reset after a muted cell also ends the bold of the heading, or the reverse video of the
    // current row, so that style has to be switched on again for the cells that follow. With
    // colours the heading dims the channel number instead of adding the word muted.
    EXPECT_EQ(lines[0],
              "\033[1mrow|1             |\033[2m2             \033[0m\033[1m|3             |4             \033[0m");
    EXPECT_EQ(lines[1],
              "\033[7m>00|C-1 00 A0F 000|\033[2mC#1 00 A0F C40\033[0m\033[7m|??? 00 A0F 000|D#1 00 A0F 000\033[0m");
}

TEST(ScreenRegion, RewritesOnlyTheLinesThatChanged) {
    ScreenRegion region;
    // A full draw erases from the cursor down, writes the lines and moves back up to the start of
    // the first one. Each later update counts its moves from there.
    EXPECT_EQ(region.update({"a", "b", "c"}, false), "\r\033[Ja\r\nb\r\nc\r\033[2A");
    EXPECT_EQ(region.update({"a", "b", "c"}, false), "");
    EXPECT_EQ(region.update({"a", "B", "c"}, false), "\033[1B\rB\033[K\r\033[1A");
    EXPECT_EQ(region.update({"A", "B", "C"}, false), "\rA\033[K\033[2B\rC\033[K\r\033[2A");
    // After a resize, or with another count of lines: all of it, from a cleared screen.
    EXPECT_EQ(region.update({"A", "B", "C"}, true), "\r\033[JA\r\nB\r\nC\r\033[2A");
    // One line needs no move back up, and none is sent: terminals take a count of 0 as 1.
    EXPECT_EQ(region.update({"status"}, false), "\r\033[Jstatus\r");
    EXPECT_EQ(region.update({"status 2"}, false), "\rstatus 2\033[K\r");
    EXPECT_EQ(region.clear(), "\r\033[J");
    EXPECT_EQ(region.shown(), 0u);
}

}  // namespace
}  // namespace tickplay
