// The module loader: the one-block Song, field decoding, names, and which images it accepts.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module/song.h"
#include "support/loaded_song.h"
#include "tools/imagewriter/image_writer.h"
#include "waves/wave_bank.h"

namespace tickplay {
namespace {

using loadtest::loadBytes;
using loadtest::SongPtr;

// The offset is 16 bits with the high byte first: for the example, 0x25 and 0x32 give 0x2532 =
// 9522.
uint32_t nameOffsetOf(const std::vector<uint8_t>& bytes) { return uint32_t{bytes[4]} << 8 | bytes[5]; }

// An image of the same shape as the well-formed example: 8 channels, 49 positions, tracks 1..72
// of 64 rows (892 of them full rows, track 0 not stored), 13 instruments with 52 script entries,
// a title and names of 59 bytes in all, mix gain 69 %, no subsongs, separation 0.
image::ModuleDesc exampleShape() {
    image::ModuleDesc d;
    d.title = "example song";  // 12 bytes; the 13 names below add 33
    d.channels = 8;
    d.trackLength = 64;
    d.mixGain = 69;
    d.stereoSeparation = 0;
    // Indices 0 to 72, so the last track is 72 while the count is 73.
    d.tracks.resize(73);  // track 0 stays empty and is omitted
    int fullRows = 0;
    for (int t = 1; t <= 72; ++t) {
        // 28 tracks of 13 full rows and 44 of 12: 364 + 528 = 892.
        const int rows = 12 + (t <= 28 ? 1 : 0);
        for (int i = 0; i < rows; ++i) {
            image::Row r;
            // Note, instrument and parameter all start from 1, so no row meant to be full comes
            // out blank.
            r.note = static_cast<uint8_t>(1 + (t + i) % 60);
            r.instrument = static_cast<uint8_t>(1 + i % 13);
            r.command = static_cast<uint8_t>(i % 16);
            r.param = static_cast<uint8_t>(t);
            d.tracks[t].push_back(r);
            // A blank row follows each full one, so full rows sit at even indices. A track
            // describes at most 26 of its 64 rows; the rest are left to the image writer.
            d.tracks[t].push_back({});
            ++fullRows;
        }
    }
    // EXPECT, since gtest's ASSERT macros do not compile in a function that returns a value.
    EXPECT_EQ(fullRows, 892);
    for (int p = 0; p < 49; ++p) {
        std::vector<image::PositionChannel> pos(8);
        for (int c = 0; c < 8; ++c) {
            // Runs through 1..72 and wraps: position 9, channel 0 gives 1 + 72 % 72 = 1. Track 0
            // is never named here.
            pos[c].track = static_cast<uint8_t>(1 + (p * 8 + c) % 72);
            // From -4 to 3, so the read-back covers negative transposes too.
            pos[c].transpose = static_cast<int8_t>(c - 4);
        }
        d.positions.push_back(pos);
    }
    for (int i = 0; i < 13; ++i) {
        image::InstrumentDesc ins;
        // Seven names of 3 letters and six of 2 make 33 bytes; with the title's 12 and 14 NULs
        // that is the 59 of the name block.
        ins.name = std::string(i < 7 ? 3 : 2, static_cast<char>('a' + i));
        ins.volume = static_cast<uint8_t>(10 + i);
        for (int e = 0; e < 4; ++e) {
            image::ScriptLine line;
            line.note = static_cast<uint8_t>(e + 1);
            line.waveform = static_cast<uint8_t>(1 + e % 4);
            // Four lines for each of 13 instruments: the 52 script entries that the block layout
            // test counts on.
            ins.script.push_back(line);
        }
        d.instruments.push_back(ins);
    }
    return d;
}

TEST(ExampleImage, HasTheMeasuredShape) {
    const std::vector<uint8_t> bytes = image::writeImage(exampleShape());
    EXPECT_EQ(bytes.size(), 9581u);
    // The names close the image: 9581 - 9522 = 59 bytes. A change to any name in exampleShape
    // moves the total, and a change to the rows or scripts moves both numbers.
    EXPECT_EQ(nameOffsetOf(bytes), 9522u);
    EXPECT_EQ(bytes[3], 0);     // format version
    EXPECT_EQ(bytes[6], 0x80);  // track 0 not stored, speed multiplier 1
    EXPECT_EQ(bytes.back(), 0);  // the last name's NUL ends the image
}

TEST(ExampleImage, LoadsIntoOneBlockLaidOutInOrder) {
    // Starts as a failure value, so the None expected below must have been written by the load.
    LoadError error = LoadError::OutOfMemory;
    const SongPtr song = loadBytes(image::writeImage(exampleShape()), &error);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(error, LoadError::None);

    EXPECT_EQ(song->outputRate, kOutputRate);
    EXPECT_EQ(song->formatVersion, 0);
    EXPECT_EQ(song->positionCount, 49);
    EXPECT_EQ(song->channelCount, 8);
    EXPECT_EQ(song->restartPosition, 0);
    EXPECT_EQ(song->speedMultiplier, 1);
    EXPECT_EQ(song->trackLength, 64);
    EXPECT_EQ(song->lastTrack, 72);
    EXPECT_EQ(song->instrumentCount, 13);
    EXPECT_EQ(song->subsongCount, 0);
    // The division drops the fraction: 17664 / 100 = 176.64 becomes 176.
    EXPECT_EQ(song->mixGain, 176u);  // 69 * 256 / 100
    // Separation 0 puts both sides on the same value.
    EXPECT_EQ(song->panLeftDefault, 128u);
    EXPECT_EQ(song->panRightDefault, 128u);
    EXPECT_STREQ(song->name, "example song");
    // Loaded instruments count from 1, so this is entry 12 of the description, named with two of
    // 'a' + 12.
    EXPECT_STREQ(song->instruments[13].name, "mm");

    // Fixed part, then 49 positions, 14 instruments, no subsong starts, 52 script entries.
    const auto* base = reinterpret_cast<const uint8_t*>(song.get());
    const auto* positions = reinterpret_cast<const uint8_t*>(song->positions);
    const auto* instruments = reinterpret_cast<const uint8_t*>(song->instruments);
    const auto* starts = reinterpret_cast<const uint8_t*>(song->subsongStarts);
    // Each array must start at the very byte where the one before it ends, so padding or a changed
    // order fails here. The 14 instruments are the 13 described plus slot 0.
    EXPECT_EQ(positions, base + sizeof(Song));
    EXPECT_EQ(instruments, positions + 49 * sizeof(SongPosition));
    EXPECT_EQ(starts, instruments + 14 * sizeof(Instrument));
    const ScriptEntry* entries = song->instruments[1].script.entries;
    // With no subsongs the starts take no room, and the first script begins at the same address.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(entries), starts);
    for (int i = 1; i <= 13; ++i) {
        // Scripts are packed in instrument order: instrument 13 starts at entry 48 and ends at 52,
        // the end of the block.
        EXPECT_EQ(song->instruments[i].script.entries, entries + 4 * (i - 1)) << "instrument " << i;
        EXPECT_EQ(song->instruments[i].script.length, 4);
    }
    const size_t blockBytes = sizeof(Song) + 49 * sizeof(SongPosition) + 14 * sizeof(Instrument) + 52 * sizeof(ScriptEntry);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(entries + 52), base + blockBytes);

    // The waves the song reads come from the unfiltered block of the bank.
    EXPECT_EQ(song->waveSource[0], &waveBank.blocks[kUnfilteredBlock][kTriangleSetOffset]);
    // Addresses are compared, not contents: the song must point into the shared bank, and a copy
    // of the same waves would fail.
    EXPECT_EQ(song->waveSource[1], &waveBank.blocks[kUnfilteredBlock][kSawtoothSetOffset]);
    EXPECT_EQ(song->waveSource[3], &waveBank.blocks[kUnfilteredBlock][kNoiseOffset]);

    // Set to the start of subsong 0.
    EXPECT_EQ(song->currentPosition, 0);
    // The fetch position already stands one ahead of the current one.
    EXPECT_EQ(song->fetchPosition, 1);
    EXPECT_EQ(song->ticksPerRow, 6);
}

TEST(ExampleImage, RowsAndPositionsReadBack) {
    const image::ModuleDesc desc = exampleShape();
    const SongPtr song = loadBytes(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    for (int t = 0; t <= 72; ++t) {
        for (int i = 0; i < 64; ++i) {
            // Rows past the described ones, and all 64 of the unstored track 0, must read back
            // blank.
            const image::Row want = i < static_cast<int>(desc.tracks[t].size()) ? desc.tracks[t][i] : image::Row{};
            const TrackRow& got = song->tracks[t][i];
            // ASSERT stops at the first mismatch; otherwise one decoding slip could report
            // thousands of the 4672 rows.
            ASSERT_EQ(got.note, want.note) << "track " << t << " row " << i;
            ASSERT_EQ(got.instrument, want.instrument) << "track " << t << " row " << i;
            ASSERT_EQ(got.command, want.command) << "track " << t << " row " << i;
            ASSERT_EQ(got.param, want.param) << "track " << t << " row " << i;
        }
    }
    for (int p = 0; p < 49; ++p) {
        for (int c = 0; c < 8; ++c) {
            ASSERT_EQ(song->positions[p].track[c], desc.positions[p][c].track);
            ASSERT_EQ(song->positions[p].transpose[c], desc.positions[p][c].transpose);
        }
    }
}

// There is nothing to compare: the test passes when the call returns without crashing.
TEST(FreeSong, IgnoresNull) { freeSong(nullptr); }

}  // namespace
}  // namespace tickplay
