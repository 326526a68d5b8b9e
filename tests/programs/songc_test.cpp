// The song compiler, run as the build runs it: a small source gives exactly the expected image
// bytes, and every kind of fault in a source gives its message at the right line and column.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

struct Compiled {
    int status = -1;
    std::string output;  // what songc printed, standard error included
};

class SongcTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        // The process id keeps runs from other build trees at the same time out of this directory.
        dir_ = fs::path(::testing::TempDir()) / ("songc_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the source to song.tps and compiles it to song.hvl.
    Compiled compile(const std::string& source) {
        std::ofstream(sourcePath(), std::ios::binary) << source;
        std::string command =
            std::string(TICKPLAY_BINARY_DIR) + "/songc '" + sourcePath() + "' '" + imagePath() + "' 2>&1";
        Compiled run;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return run;
        }
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            run.output.append(buffer, n);
        }
        int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    std::vector<uint8_t> image() const { return tickplay::test::readBytes(imagePath()); }

    std::string sourcePath() const { return (dir_ / "song.tps").string(); }
    std::string imagePath() const { return (dir_ / "song.hvl").string(); }

private:
    fs::path dir_;
};

// Every field a source can set, each with a value that shows where its bits land.
const char kGoldenSource[] = R"(# a song that sets everything once
title "Gold"
version 1
channels 4
speed 2
restart 1
separation 3
gain 80
rows 2
subsong 1

instrument beep
  volume 40
  wave 16
  attack 2 50
  decay 3 30
  sustain 4
  release 5 6
  filter 10 40 33
  square 8 48 2
  vibrato 7 3 9
  hardcut 5 release
  script 2
    +0   sqr  320  401
    C-3  noi  9C0  ---
end

instrument hush   # every setting left at its default, no script entries
end

track a
  C-1 beep A0F ---
  --- --   --- ---
end

track b
  B-5 hush 710 EC3
  --- beep --- ---
end

positions
  a      b+12  --     a-1
  b-128  --    a+127  --
end
)";

const uint8_t kGoldenImage[] = {
    // header: magic, version 1, name offset 104, track 0 not stored | speed 2 | 2 positions,
    // 4 channels | restart 1, 2 rows, highest track 2, 2 instruments, 1 subsong, gain 80 %, separation 3
    'H',
    'V',
    'L',
    0x01,
    0x00,
    0x68,
    0xA0,
    0x02,
    0x00,
    0x01,
    0x02,
    0x02,
    0x02,
    0x01,
    0x50,
    0x03,
    // subsong 1 starts at position 1
    0x00,
    0x01,
    // positions: track and transpose per channel
    0x01,
    0x00,
    0x02,
    0x0C,
    0x00,
    0x00,
    0x01,
    0xFF,
    0x02,
    0x80,
    0x00,
    0x00,
    0x01,
    0x7F,
    0x00,
    0x00,
    // track 1 (a): C-1 beep A0F, then an empty row
    0x01,
    0x01,
    0xA0,
    0x0F,
    0x00,
    0x3F,
    // track 2 (b): B-5 hush 710 EC3, then an instrument alone
    0x3C,
    0x02,
    0x7E,
    0x10,
    0xC3,
    0x00,
    0x01,
    0x00,
    0x00,
    0x00,
    // instrument 1 (beep): volume, wave 16 | filter speed bits 0-4, envelope, three unused
    // bytes, filter speed bit 5 | filter low, vibrato delay, hard cut | vibrato depth, vibrato
    // speed, square low/high/speed, filter high, script speed and length
    0x28,
    0x0A,
    0x02,
    0x32,
    0x03,
    0x1E,
    0x04,
    0x05,
    0x06,
    0x00,
    0x00,
    0x00,
    0x8A,
    0x07,
    0xD3,
    0x09,
    0x08,
    0x30,
    0x02,
    0x28,
    0x02,
    0x02,
    // its script: +0 sqr 320 401, then C-3 (fixed) noi 9C0
    0x03,
    0x23,
    0x01,
    0x20,
    0x01,
    0x09,
    0x04,
    0x59,
    0xC0,
    0x00,
    // instrument 2 (hush): the defaults
    0x40,
    0x03,
    0x01,
    0x40,
    0x01,
    0x40,
    0xFF,
    0x01,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x01,
    0x00,
    // names
    'G',
    'o',
    'l',
    'd',
    0,
    'b',
    'e',
    'e',
    'p',
    0,
    'h',
    'u',
    's',
    'h',
    0,
};

TEST_F(SongcTest, SmallSourceGivesTheExpectedBytes) {
    Compiled run = compile(kGoldenSource);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(image(), std::vector<uint8_t>(std::begin(kGoldenImage), std::end(kGoldenImage)));
}

// A valid song of 13 lines; each fault case below changes one line of it.
const std::vector<std::string> kBaseLines = {
    "channels 4",          // 1
    "rows 2",              // 2
    "instrument beep",     // 3
    "  script 1",          // 4
    "    +0 sqr --- ---",  // 5
    "end",                 // 6
    "track a",             // 7
    "  C-3 beep --- ---",  // 8
    "  --- --   --- ---",  // 9
    "end",                 // 10
    "positions",           // 11
    "  a a -- --",         // 12
    "end",                 // 13
};

struct FaultCase {
    const char* what;
    int line;              // line to change, 1-based
    const char* text;      // its new text; null removes the line
    bool insert;           // insert the text before the line instead of replacing it
    const char* expected;  // "line:column: message"
};

const FaultCase kFaultCases[] = {
    {"unknown note", 8, "  H-3 beep --- ---", false, "8:3: unknown note 'H-3' (C-1..B-5, sharps as C#4, or ---)"},
    {"note above B-5", 8, "  C-6 beep --- ---", false, "8:3: unknown note 'C-6' (C-1..B-5, sharps as C#4, or ---)"},
    {"unknown script note", 5, "    +63 sqr --- ---", false, "5:5: relative script note +63 is out of range (0..62)"},
    {"setting out of range", 4, "  volume 65", true, "4:10: volume 65 is out of range (0..64)"},
    {"envelope volume out of range", 4, "  attack 1 65", true, "4:12: attack volume 65 is out of range (0..64)"},
    {"not a number", 4, "  sustain long", true, "4:11: expected a number for sustain frames, found 'long'"},
    {"wave length not a power of two", 4, "  wave 24", true, "4:8: wave length 24 is not 4, 8, 16, 32, 64 or 128"},
    {"hard cut out of range", 4, "  hardcut 8", true, "4:11: hard cut frames 8 is out of range (0..7)"},
    {"setting with a value missing", 4, "  decay 3", true, "4:3: 'decay' takes 2 values (frames, volume), found 1"},
    {"setting given twice", 4, "  volume 10\n  volume 20", true, "5:3: 'volume' is already given on line 4"},
    {"unknown instrument setting", 4, "  tempo 3", true, "4:3: unknown instrument setting 'tempo'"},
    {"unknown waveform", 5, "    +0 sin --- ---", false, "5:8: unknown waveform 'sin' (tri, saw, sqr, noi or ---)"},
    {"script command that does nothing", 5, "    +0 sqr D00 ---", false, "5:12: script command D does nothing"},
    {"script volume parameter out of range", 5, "    +0 sqr C45 ---", false,
     "5:12: volume parameter 45 is out of range (00..40 note volume, 50..90 script volume, A0..E0 this channel)"},
    {"position hundreds out of range", 8, "  C-3 beep 00A ---", false,
     "8:12: position hundreds 0A is out of range (01..09)"},
    {"script entry with a column missing", 5, "    +0 sqr ---", false,
     "5:5: a script entry has 4 columns (note, waveform, command, command), found 3 columns"},
    {"row with a column missing", 8, "  C-3 beep ---", false,
     "8:3: a row has 4 columns (note, instrument, command, command), found 3 columns"},
    {"row with a column too many", 8, "  C-3 beep --- --- ---", false,
     "8:20: a row has 4 columns (note, instrument, command, command), found 5 columns"},
    {"bad command", 8, "  C-3 beep A0G ---", false,
     "8:12: bad command 'A0G' (a command digit and a two-digit hex parameter, like A0F, or ---)"},
    {"volume parameter out of range", 8, "  C-3 beep --- C45", false,
     "8:16: volume parameter 45 is out of range (00..40 note volume, 50..90 all channels, A0..E0 this channel)"},
    {"jump past the end of the song", 8, "  C-3 beep B02 ---", false,
     "8:12: position jump to 2 is beyond the end of the song (position 1)"},
    {"break past the end of the track", 8, "  C-3 beep D02 ---", false,
     "8:12: break to row 2 is beyond the track length (2 rows)"},
    // The second command slot is checked as the first, and its faults are placed at its column.
    {"jump past the end in the second slot", 8, "  C-3 beep --- B02", false,
     "8:16: position jump to 2 is beyond the end of the song (position 1)"},
    {"bad command in the second slot", 8, "  C-3 beep --- A0G", false,
     "8:16: bad command 'A0G' (a command digit and a two-digit hex parameter, like A0F, or ---)"},
    {"break past the end of the track in the second slot", 8, "  C-3 beep --- D02", false,
     "8:16: break to row 2 is beyond the track length (2 rows)"},
    {"undefined instrument", 8, "  C-3 bep --- ---", false, "8:7: undefined instrument 'bep'"},
    {"track one row short", 9, nullptr, false, "9:1: track 'a' has 1 row; every track has 2"},
    {"undefined track", 12, "  a b -- --", false, "12:5: undefined track 'b'"},
    {"position with a column too many", 12, "  a a -- -- a", false,
     "12:13: a position has one column per channel (4), found 5"},
    {"position with a column missing", 12, "  a a --", false,
     "12:3: a position has one column per channel (4), found 3"},
    {"transpose out of range", 12, "  a a+128 -- --", false, "12:6: transpose +128 is out of range (-128..+127)"},
    {"block not closed", 13, nullptr, false, "11:1: this block is not closed with 'end'"},
    {"unknown setting", 1, "tempo 6", true, "1:1: unknown setting 'tempo'"},
    {"unclosed quote", 1, "title \"Gold", true, "1:7: the quote is not closed"},
    {"too many channels", 1, "channels 17", false, "1:10: channels 17 is out of range (4..16)"},
    {"stereo separation the loader refuses", 1, "separation 5", true,
     "1:12: stereo separation 5 is out of range (0..4)"},
    {"track length the loader refuses", 2, "rows 65", false, "2:6: track length 65 is out of range (1..64)"},
    {"restart beyond the positions", 1, "restart 1", true, "1:9: restart position 1 is beyond the last position (0)"},
    {"subsong beyond the positions", 1, "subsong 1", true, "1:9: subsong start 1 is beyond the last position (0)"},
    {"duplicate instrument", 7, "instrument beep\nend", true, "7:12: instrument 'beep' is already defined on line 3"},
};

TEST_F(SongcTest, EachFaultGivesItsMessageAtItsPlace) {
    for (const FaultCase& c : kFaultCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = kBaseLines;
        size_t at = static_cast<size_t>(c.line - 1);
        if (c.text == nullptr) {
            lines.erase(lines.begin() + static_cast<long>(at));
        } else if (c.insert) {
            lines.insert(lines.begin() + static_cast<long>(at), c.text);
        } else {
            lines[at] = c.text;
        }
        std::string source;
        for (const std::string& line : lines) {
            source += line + "\n";
        }
        std::remove(imagePath().c_str());
        Compiled run = compile(source);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, sourcePath() + ":" + c.expected + "\n");
        EXPECT_FALSE(fs::exists(imagePath())) << "a refused source must not leave an image";
    }
}

TEST_F(SongcTest, BaseSourceCompiles) {
    std::string source;
    for (const std::string& line : kBaseLines) {
        source += line + "\n";
    }
    Compiled run = compile(source);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(image().empty());
}

// Rows at the edges of what is allowed, each changing line 8 of the base song: a jump to the
// song's end (position 1 of a one-position song, where the replay wraps to the restart) and a
// break to the last row, in either command slot.
const char* const kAcceptedRows[] = {
    "  C-3 beep B01 ---",
    "  C-3 beep --- B01",
    "  C-3 beep D01 ---",
    "  C-3 beep --- D01",
};

TEST_F(SongcTest, RowsAtTheEdgesCompile) {
    for (const char* row : kAcceptedRows) {
        SCOPED_TRACE(row);
        std::vector<std::string> lines = kBaseLines;
        lines[7] = row;
        std::string source;
        for (const std::string& line : lines) source += line + "\n";
        std::remove(imagePath().c_str());
        Compiled run = compile(source);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
        EXPECT_FALSE(image().empty());
    }
}

// Limits the loader enforces on counts, reached by sources too long to write out above.
TEST_F(SongcTest, CountsTheLoaderRefusesAreFaults) {
    std::string instruments;
    for (int i = 1; i <= 65; ++i) {
        instruments += "instrument i" + std::to_string(i) + "\nend\n";
    }
    Compiled run = compile(instruments + "track a\n  C-3 i1 --- ---\nend\npositions\n  a a a a\nend\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, sourcePath() + ":129:1: too many instruments (at most 64)\n");

    std::string positions = "rows 1\ntrack a\n  --- -- --- ---\nend\npositions\n";
    for (int i = 0; i < 1001; ++i) {
        positions += "  a a a a\n";
    }
    run = compile(positions + "end\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, sourcePath() + ":1006:3: too many positions (at most 1000)\n");
}

TEST_F(SongcTest, NoPositionsIsAFault) {
    Compiled run = compile("channels 4\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output,
              sourcePath() + ":1:1: the song has no positions (a 'positions' block with one line per position)\n");
}

// A failed compile leaves an image from an earlier compile as it was.
TEST_F(SongcTest, RefusedSourceKeepsTheOldImage) {
    std::ofstream(imagePath(), std::ios::binary) << "old";
    Compiled run = compile("channels 3\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(image(), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

}  // namespace
