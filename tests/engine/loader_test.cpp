// The module loader: the one-block Song, field decoding, names, and which images it accepts.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"
#include "support/files.h"
#include "support/loaded_song.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay {

// Readable failure messages for load results.
void PrintTo(LoadError error, std::ostream* os) { *os << loadErrorText(error); }

namespace {

using loadtest::loadBytes;

// Reads header bytes 4 and 5 as a big-endian 16-bit offset; the example image's 9522 is stored as
// 0x25, 0x32. There is no size check, so the caller must pass an image of at least six bytes. The
// patches that cut the image inside its names and the test that finds the instrument headers both
// start from this value.
uint32_t nameOffsetOf(const std::vector<uint8_t>& bytes) { return uint32_t{bytes[4]} << 8 | bytes[5]; }

// An image of the same shape as the well-formed example: 8 channels, 49 positions, tracks 1..72
// of 64 rows (892 of them full rows, track 0 not stored), 13 instruments with 52 script entries,
// a title and names of 59 bytes in all, mix gain 69 %, no subsongs, separation 0.
image::ModuleDesc exampleShape() {
    // The sizes and counts chosen here are asserted as literals by the ExampleImage tests, so a
    // change to any loop below means recomputing the image size, the name offset and the block
    // layout there.
    image::ModuleDesc d;
    d.title = "example song";  // 12 bytes; the 13 names below add 33
    d.channels = 8;
    d.trackLength = 64;
    d.mixGain = 69;
    d.stereoSeparation = 0;
    d.tracks.resize(73);  // track 0 stays empty and is omitted
    // Counted while building, so that the row total the size arithmetic depends on is checked here
    // and not first noticed as a wrong byte count.
    int fullRows = 0;
    for (size_t t = 1; t <= 72; ++t) {
        // Tracks 1 to 28 get 13 full rows and the other 44 get 12: 28 x 13 + 44 x 12 = 364 + 528 =
        // 892.
        const size_t rows = 12 + (t <= 28 ? 1 : 0);
        for (size_t i = 0; i < rows; ++i) {
            image::Row r;
            // The modulo keeps notes within 1..60, the highest note the loader accepts in a row.
            // Adding the track number makes neighbouring tracks differ, so a track loaded into the
            // wrong slot shows up when rows are read back.
            r.note = static_cast<uint8_t>(1 + (t + i) % 60);
            r.instrument = static_cast<uint8_t>(1 + i % 13);
            r.command = static_cast<uint8_t>(i % 16);
            r.param = static_cast<uint8_t>(t);
            d.tracks[t].push_back(r);
            // An empty row follows each full one, so the one-byte and five-byte row forms
            // alternate and a wrong step over either one misplaces the next row. A description
            // ends after 24 or 26 rows; the rest of the 64 are expected to read back empty.
            d.tracks[t].push_back({});
            ++fullRows;
        }
    }
    EXPECT_EQ(fullRows, 892);
    for (int p = 0; p < 49; ++p) {
        std::vector<image::PositionChannel> pos;
        // The 49 x 8 = 392 cells step through tracks 1..72 in turn, so each track is used and none
        // exceeds the last one. The transposes run from -4 to 3, which puts both signs into every
        // position.
        for (int c = 0; c < 8; ++c)
            pos.push_back({static_cast<uint8_t>(1 + (p * 8 + c) % 72), static_cast<int8_t>(c - 4)});
        d.positions.push_back(pos);
    }
    for (int i = 0; i < 13; ++i) {
        image::InstrumentDesc ins;
        // Seven names of 3 letters and six of 2 make 33 bytes. With the 12-byte title and 14
        // terminating NULs that gives the 59 bytes of the name block. Instrument 13 becomes "mm".
        ins.name = std::string(i < 7 ? 3 : 2, static_cast<char>('a' + i));
        ins.volume = static_cast<uint8_t>(10 + i);
        // Four lines for each of 13 instruments give the 52 script entries, with waveforms 1 to 4,
        // all within the range the loader accepts.
        for (int e = 0; e < 4; ++e) {
            image::ScriptLine line;
            line.note = static_cast<uint8_t>(e + 1);
            line.waveform = static_cast<uint8_t>(1 + e % 4);
            ins.script.push_back(line);
        }
        d.instruments.push_back(ins);
    }
    return d;
}

TEST(ExampleImage, HasTheMeasuredShape) {
    const std::vector<uint8_t> bytes = image::writeImage(exampleShape());
    // The total adds up as 16 header bytes, 49 x 8 x 2 = 784 for positions, 892 x 5 + 3716 x 1 =
    // 8176 for the 4608 stored rows, 13 x 22 + 52 x 5 = 546 for instruments, and 59 for names. All
    // but the names come to 9522, which is the name offset.
    EXPECT_EQ(bytes.size(), 9581u);
    EXPECT_EQ(nameOffsetOf(bytes), 9522u);
    EXPECT_EQ(bytes[3], 0);      // format version
    EXPECT_EQ(bytes[6], 0x80);   // track 0 not stored, speed multiplier 1
    EXPECT_EQ(bytes.back(), 0);  // the last name's NUL ends the image
}

TEST(ExampleImage, LoadsIntoOneBlockLaidOutInOrder) {
    // Starts as an error that this load should not give, so the check for None below also proves
    // that the loader writes the result on success.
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
    // The division truncates: 176.64 becomes 176.
    EXPECT_EQ(song->mixGain, 176u);  // 69 * 256 / 100
    EXPECT_EQ(song->panLeftDefault, 128u);
    EXPECT_EQ(song->panRightDefault, 128u);
    EXPECT_STREQ(song->name, "example song");
    EXPECT_STREQ(song->instruments[13].name, "mm");

    // Fixed part, then 49 positions, 14 instruments, no subsong starts, 52 script entries.
    const auto* base = reinterpret_cast<const uint8_t*>(song.get());
    // The arrays are compared as byte addresses, because the layout is stated in sizes of
    // different types and pointers to those types could not be subtracted from each other.
    const auto* positions = reinterpret_cast<const uint8_t*>(song->positions);
    const auto* instruments = reinterpret_cast<const uint8_t*>(song->instruments);
    const auto* starts = reinterpret_cast<const uint8_t*>(song->subsongStarts);
    EXPECT_EQ(positions, base + sizeof(Song));
    EXPECT_EQ(instruments, positions + 49 * sizeof(SongPosition));
    // There are 14 instrument slots for 13 instruments, since they are numbered from 1 and slot 0
    // takes up space too.
    EXPECT_EQ(starts, instruments + 14 * sizeof(Instrument));
    const ScriptEntry* entries = song->instruments[1].script.entries;
    // With no subsongs the array of starts has zero length, so the first script entry sits at the
    // very address where the starts would begin.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(entries), starts);
    // The scripts are packed in instrument order with no gaps: instrument 3, for example, begins
    // at entry 8.
    for (int i = 1; i <= 13; ++i) {
        EXPECT_EQ(song->instruments[i].script.entries, entries + 4 * (i - 1)) << "instrument " << i;
        EXPECT_EQ(song->instruments[i].script.length, 4);
    }
    const size_t blockBytes =
        sizeof(Song) + 49 * sizeof(SongPosition) + 14 * sizeof(Instrument) + 52 * sizeof(ScriptEntry);
    // One past the last entry must be exactly the end of the computed block, so there is no
    // padding between the parts and nothing is laid out after the scripts.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(entries + 52), base + blockBytes);

    // The waves the song reads come from the unfiltered block of the bank.
    EXPECT_EQ(song->waveSource[0], &waveBank.blocks[kUnfilteredBlock][kTriangleSetOffset]);
    EXPECT_EQ(song->waveSource[1], &waveBank.blocks[kUnfilteredBlock][kSawtoothSetOffset]);
    EXPECT_EQ(song->waveSource[3], &waveBank.blocks[kUnfilteredBlock][kNoiseOffset]);

    // Set to the start of subsong 0.
    EXPECT_EQ(song->currentPosition, 0);
    // The test makes no start call of its own, so these values come from the load itself. The
    // fetch position already stands one ahead of the current position.
    EXPECT_EQ(song->fetchPosition, 1);
    EXPECT_EQ(song->ticksPerRow, 6);
}

TEST(ExampleImage, RowsAndPositionsReadBack) {
    const image::ModuleDesc desc = exampleShape();
    const SongPtr song = loadBytes(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    // Starts at track 0 although the image does not store it. Its description has no rows, so all
    // 64 are expected to be empty.
    for (size_t t = 0; t <= 72; ++t) {
        for (size_t i = 0; i < 64; ++i) {
            // Rows past the end of a description count as empty, which covers the tail of each
            // track up to the track length.
            const image::Row want = i < desc.tracks[t].size() ? desc.tracks[t][i] : image::Row{};
            const TrackRow& got = song->tracks[t][i];
            // ASSERT rather than EXPECT: one misplaced byte would shift everything after it, and
            // up to 73 x 64 rows would then report the same mistake.
            ASSERT_EQ(got.note, want.note) << "track " << t << " row " << i;
            ASSERT_EQ(got.instrument, want.instrument) << "track " << t << " row " << i;
            ASSERT_EQ(got.command, want.command) << "track " << t << " row " << i;
            ASSERT_EQ(got.param, want.param) << "track " << t << " row " << i;
        }
    }
    for (size_t p = 0; p < 49; ++p) {
        for (size_t c = 0; c < 8; ++c) {
            ASSERT_EQ(song->positions[p].track[c], desc.positions[p][c].track);
            ASSERT_EQ(song->positions[p].transpose[c], desc.positions[p][c].transpose);
        }
    }
}

// ---- Which images are accepted ----

// A small image with every part present: two subsongs, three positions of four channels,
// tracks 0..2 of 4 rows with empty and full rows, two instruments with script entries, names.
image::ModuleDesc smallSong() {
    // Many tests below depend on these exact values: the edits index into them, "lead" has two
    // script lines, "bass" has one and a wave length of 5, and the subsong starts need at least
    // three positions.
    image::ModuleDesc d;
    d.title = "tiny";
    d.trackLength = 4;
    d.subsongs = {1, 2};
    // Track 0 has a note and so is not empty; the tests of an omitted track 0 have to clear it
    // first. Track 1 starts with an empty row before its full one, and track 2 is entirely empty.
    d.tracks = {{{.note = 1, .instrument = 1}}, {{}, {.note = 13, .instrument = 2, .command = 0xC, .param = 0x20}}, {}};
    // A position may list fewer channels than the module has. The image still holds two bytes for
    // each of the four channels, as the offset computed in NoTrackDataWhenOnlyTrack0Exists shows.
    d.positions = {{{0, 0}, {1, 0}, {2, 0}, {0, 0}}, {{1, 3}}, {{2, -3}}};
    image::InstrumentDesc lead;
    lead.name = "lead";
    lead.script = {{.note = 1, .waveform = 1}, {.waveform = 3, .command = 0x3, .param = 0x10}};
    image::InstrumentDesc bass;
    bass.name = "bass";
    bass.waveLength = 5;
    bass.script = {{.note = 5, .fixed = true, .waveform = 4}};
    d.instruments = {lead, bass};
    return d;
}

using Edit = void (*)(image::ModuleDesc*);
using Patch = void (*)(std::vector<uint8_t>*);

// One image and the result it must give. The steps apply in a fixed order: edit the description,
// write it, patch the bytes, then truncate. An edit therefore yields an image the writer lays out
// consistently, while a patch can produce bytes that no description gives.
struct AcceptCase {
    const char* name;
    Edit edit;    // change to the description of smallSong(), or null
    Patch patch;  // change to the written bytes, or null
    LoadError expected;
    uint32_t truncateTo = UINT32_MAX;  // image length to hand to the loader, when shorter
};

// Builds a position that sets channel 0 only, with no transpose.
std::vector<image::PositionChannel> channelZero(uint8_t track) { return {{track, 0}}; }

// Limits are probed on both sides, with the last accepted value next to the first rejected one.
// Each rejected image should have one reason only: NoPositions, for example, also clears the
// subsong starts, which would otherwise point past the empty position list. Names become part of
// test names, so they must be unique and made of letters, digits and underscores.
const AcceptCase kNamedCases[] = {
    {"SmallSong", nullptr, nullptr, LoadError::None},
    // Enforced limits.
    {"Positions1000", [](image::ModuleDesc* d) { d->positions.resize(1000); }, nullptr, LoadError::None},
    {"Positions1001", [](image::ModuleDesc* d) { d->positions.resize(1001); }, nullptr, LoadError::TooManyPositions},
    {"TrackLength64", [](image::ModuleDesc* d) { d->trackLength = 64; }, nullptr, LoadError::None},
    {"TrackLength65", [](image::ModuleDesc* d) { d->trackLength = 65; }, nullptr, LoadError::TrackTooLong},
    {"Instruments64", [](image::ModuleDesc* d) { d->instruments.resize(64); }, nullptr, LoadError::None},
    {"Instruments65", [](image::ModuleDesc* d) { d->instruments.resize(65); }, nullptr, LoadError::TooManyInstruments},
    // The data model's limits.
    {"Channels16", [](image::ModuleDesc* d) { d->channels = 16; }, nullptr, LoadError::None},
    {"Channels17", [](image::ModuleDesc* d) { d->channels = 17; }, nullptr, LoadError::TooManyChannels},
    {"Channels67", [](image::ModuleDesc* d) { d->channels = 67; }, nullptr, LoadError::TooManyChannels},
    {"Separation4", [](image::ModuleDesc* d) { d->stereoSeparation = 4; }, nullptr, LoadError::None},
    {"Separation5", [](image::ModuleDesc* d) { d->stereoSeparation = 5; }, nullptr, LoadError::BadStereoSeparation},
    {"Separation255", [](image::ModuleDesc* d) { d->stereoSeparation = 255; }, nullptr, LoadError::BadStereoSeparation},
    {"NoPositions", [](image::ModuleDesc* d) { d->positions.clear(), d->subsongs.clear(); }, nullptr,
     LoadError::NoPositions},
    {"TrackLength0", [](image::ModuleDesc* d) { d->trackLength = 0, d->tracks = {}; }, nullptr,
     LoadError::ZeroTrackLength},
    {"TrackNumberLast", [](image::ModuleDesc* d) { d->positions[0][3].track = 2; }, nullptr, LoadError::None},
    {"TrackNumberAboveLast", [](image::ModuleDesc* d) { d->positions[0][3].track = 3; }, nullptr,
     LoadError::BadTrackNumber},
    {"TrackNumber255", [](image::ModuleDesc* d) { d->positions[1][0].track = 255; }, nullptr,
     LoadError::BadTrackNumber},
    {"OmittedTrack0Only",
     [](image::ModuleDesc* d) { d->tracks = {}, d->positions = {channelZero(0)}, d->subsongs = {}; }, nullptr,
     LoadError::None},
    {"OmittedTrack0OnlyNamesTrack1",
     [](image::ModuleDesc* d) { d->tracks = {}, d->positions = {channelZero(1)}, d->subsongs = {}; }, nullptr,
     LoadError::BadTrackNumber},
    {"SubsongAtLastPosition", [](image::ModuleDesc* d) { d->subsongs = {2}; }, nullptr, LoadError::None},
    {"SubsongAtPositionCount",
     [](image::ModuleDesc* d) {
         // The small song has positions 0 to 2, so a start of 3 is the first invalid one. It
         // stands second in the list, which shows that later starts are checked as well as the
         // first.
         d->subsongs = {1, 3};
     },
     nullptr, LoadError::BadSubsongStart},
    {"SubsongFarBeyond", [](image::ModuleDesc* d) { d->subsongs = {0xFFFF}; }, nullptr, LoadError::BadSubsongStart},
    {"Note60", [](image::ModuleDesc* d) { d->tracks[2] = {{.note = 60}}; }, nullptr, LoadError::None},
    {"Note61",
     [](image::ModuleDesc* d) {
         // The bad note is in the fourth and last row, behind three empty ones, so the note check
         // has to reach the end of a track.
         d->tracks[2] = {{}, {}, {}, {.note = 61}};
     },
     nullptr, LoadError::BadNote},
    {"Note255", [](image::ModuleDesc* d) { d->tracks[1] = {{.note = 255, .instrument = 1}}; }, nullptr,
     LoadError::BadNote},
    {"WaveLength6", [](image::ModuleDesc* d) { d->instruments[1].waveLength = 6; }, nullptr, LoadError::BadWaveLength},
    {"WaveLength7", [](image::ModuleDesc* d) { d->instruments[0].waveLength = 7; }, nullptr, LoadError::BadWaveLength},
    {"ScriptWaveform4", [](image::ModuleDesc* d) { d->instruments[0].script[1].waveform = 4; }, nullptr,
     LoadError::None},
    {"ScriptWaveform5", [](image::ModuleDesc* d) { d->instruments[0].script[1].waveform = 5; }, nullptr,
     LoadError::BadScriptWaveform},
    {"ScriptWaveform6", [](image::ModuleDesc* d) { d->instruments[1].script[0].waveform = 6; }, nullptr,
     LoadError::BadScriptWaveform},
    {"ScriptWaveform7", [](image::ModuleDesc* d) { d->instruments[0].script[0].waveform = 7; }, nullptr,
     LoadError::BadScriptWaveform},
    // What stays accepted.
    {"RowInstrumentAboveCount", [](image::ModuleDesc* d) { d->tracks[2] = {{.note = 1, .instrument = 200}}; }, nullptr,
     LoadError::None},
    {"RestartBeyondPositions", [](image::ModuleDesc* d) { d->restartPosition = 1023; }, nullptr, LoadError::None},
    {"NameBlockAtImageEnd", nullptr, [](std::vector<uint8_t>* b) { b->resize(nameOffsetOf(*b)); }, LoadError::None},
    {"NameOffsetPastImageEnd", nullptr, [](std::vector<uint8_t>* b) { (*b)[4] = 0xFF, (*b)[5] = 0xFF; },
     LoadError::None},
    {"LastNameWithoutNul", nullptr, [](std::vector<uint8_t>* b) { b->pop_back(); }, LoadError::None},
    {"Title128", [](image::ModuleDesc* d) { d->title = std::string(128, 'T'); }, nullptr, LoadError::None},
    {"Title300", [](image::ModuleDesc* d) { d->title = std::string(300, 'T'); }, nullptr, LoadError::None},
    {"UnreadBitsSet", nullptr,
     [](std::vector<uint8_t>* b) {
         (*b)[0] = 'X';    // the magic is not tested
         (*b)[6] |= 0x10;  // header byte 6 bit 4
     },
     LoadError::None},
    // Too short for anything.
    {"Empty", nullptr, [](std::vector<uint8_t>* b) { b->clear(); }, LoadError::Truncated},
};

// Joins the named cases with one case for each possible cut of the small image. The uncut image is
// not repeated here because SmallSong already covers it.
std::vector<AcceptCase> allAcceptCases() {
    std::vector<AcceptCase> cases(std::begin(kNamedCases), std::end(kNamedCases));
    // Every length of the small image: cut anywhere before the name block, a part runs past the
    // end; cut inside the name block, the image is complete and only names are lost.
    const std::vector<uint8_t> bytes = image::writeImage(smallSong());
    // This offset divides the two outcomes. The names "tiny", "lead" and "bass" with their NULs
    // take 15 bytes, so the last 15 lengths must load and every shorter one must fail.
    const uint32_t nameOffset = nameOffsetOf(bytes);
    for (uint32_t length = 0; length < bytes.size(); ++length) {
        // All these cases share one name; the length is appended when the suite is instantiated,
        // which keeps the test names distinct.
        cases.push_back(
            {"Truncated", nullptr, nullptr, length < nameOffset ? LoadError::Truncated : LoadError::None, length});
    }
    return cases;
}

// GoogleTest finds this overload through the argument's namespace and uses it in place of a raw
// byte dump of the struct.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name << " (" << loadErrorText(c.expected) << ")"; }

class AcceptReject : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptReject, GivesTheExpectedResult) {
    const AcceptCase& c = GetParam();
    // Built afresh for each case, so an edit cannot carry over into another one.
    image::ModuleDesc desc = smallSong();
    if (c.edit != nullptr) c.edit(&desc);
    std::vector<uint8_t> bytes = image::writeImage(desc);
    if (c.patch != nullptr) c.patch(&bytes);
    // The loader gets exactly the bytes it may read: a copy of the right size, so ASan sees any
    // read past the end.
    if (c.truncateTo < bytes.size()) bytes.resize(c.truncateTo);
    // A request the library may ignore, and after a truncation the old capacity may remain. The
    // range copy in the next statement is what gives a buffer of its own for the final size.
    bytes.shrink_to_fit();
    const std::vector<uint8_t> exact(bytes.begin(), bytes.end());

    // No case expects OutOfMemory, so a loader that left the error unwritten would fail here for
    // accepted and rejected images alike.
    LoadError error = LoadError::OutOfMemory;
    const SongPtr song = loadBytes(exact, &error);
    EXPECT_EQ(error, c.expected) << loadErrorText(error);
    // The pointer and the error must agree: a song is returned exactly when the error is None.
    EXPECT_EQ(song != nullptr, c.expected == LoadError::None);
    // Without an error pointer the result is the same.
    const SongPtr again = loadBytes(exact);
    EXPECT_EQ(again != nullptr, c.expected == LoadError::None);
}

// GoogleTest needs a unique name for each parameter, so truncation cases become Truncated0,
// Truncated1 and so on, while the others keep their table name.
INSTANTIATE_TEST_SUITE_P(Images, AcceptReject, ::testing::ValuesIn(allAcceptCases()),
                         [](const ::testing::TestParamInfo<AcceptCase>& each) {
                             std::string name = each.param.name;
                             if (each.param.truncateTo != UINT32_MAX) name += std::to_string(each.param.truncateTo);
                             return name;
                         });

// The length is a nonzero 100, so the null pointer alone must cause the rejection. The error
// starts as None to show that the loader overwrites it.
TEST(LoadSong, NullImageIsTruncated) {
    LoadError error = LoadError::None;
    EXPECT_EQ(loadSong(nullptr, 100, kOutputRate, &error), nullptr);
    EXPECT_EQ(error, LoadError::Truncated);
}

// ---- Header values ----

struct GainCase {
    uint8_t percent;
    uint32_t mixGain;
};

class MixGain : public ::testing::TestWithParam<GainCase> {};

// The gain is percent x 256 / 100 with the fraction dropped, so 100 % gives 256, which is unity.
TEST_P(MixGain, IsPercentIn256ths) {
    image::ModuleDesc desc = smallSong();
    desc.mixGain = GetParam().percent;
    const SongPtr song = loadBytes(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->mixGain, GetParam().mixGain);
}

// 255 gives 652.8 and loads as 652, 69 gives 176.64 and loads as 176, and 1 gives 2.56 and loads
// as 2. Rounding to nearest would fail all three. Values above 100 are kept, not clamped.
INSTANTIATE_TEST_SUITE_P(Percent, MixGain,
                         ::testing::Values(GainCase{100, 256}, GainCase{0, 0}, GainCase{255, 652}, GainCase{69, 176},
                                           GainCase{1, 2}));

// A restart position as written, the number of positions in the module, and the restart position
// expected after loading.
struct RestartCase {
    uint16_t restart;
    uint16_t positions;
    uint16_t loaded;
};

class RestartPosition : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartPosition, IsClampedToTheLastPosition) {
    image::ModuleDesc desc = smallSong();
    desc.positions.resize(GetParam().positions);
    // The small song's starts at positions 1 and 2 would have the one-position case rejected with
    // BadSubsongStart before any clamping could be seen.
    desc.subsongs = {};
    desc.restartPosition = GetParam().restart;
    const SongPtr song = loadBytes(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->restartPosition, GetParam().loaded);
}

// The result is the smaller of the restart position and the position count minus one, so 60 and 49
// with 49 positions both load as 48, and 48 stays. 0x2FF is 767, below 800, and must survive
// unchanged, which also needs its bits above the low byte.
INSTANTIATE_TEST_SUITE_P(Values, RestartPosition,
                         ::testing::Values(RestartCase{60, 49, 48}, RestartCase{48, 49, 48}, RestartCase{49, 49, 48},
                                           RestartCase{0, 49, 0}, RestartCase{1023, 1000, 999}, RestartCase{5, 1, 0},
                                           RestartCase{0x2FF, 800, 0x2FF}));

// A separation setting and the two default pans it must give.
struct SeparationCase {
    uint8_t separation;
    uint32_t left;
    uint32_t right;
};

class StereoSeparation : public ::testing::TestWithParam<SeparationCase> {};

TEST_P(StereoSeparation, GivesTheDefaultPans) {
    image::ModuleDesc desc = smallSong();
    desc.stereoSeparation = GetParam().separation;
    const SongPtr song = loadBytes(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->panLeftDefault, GetParam().left);
    EXPECT_EQ(song->panRightDefault, GetParam().right);
}

// The expected pans are literals because the right side is not an exact mirror of the left:
// setting 2 is 64 below the centre of 128 on the left but 65 above it on the right. Setting 5 and
// above is rejected, as the acceptance cases check.
INSTANTIATE_TEST_SUITE_P(Values, StereoSeparation,
                         ::testing::Values(SeparationCase{0, 128, 128}, SeparationCase{1, 96, 160},
                                           SeparationCase{2, 64, 193}, SeparationCase{3, 32, 225},
                                           SeparationCase{4, 0, 255}));

// Several header fields share bytes, so they are set together to values with bits in both parts. A
// wrong mask or shift in one then shows in its own value or in a neighbour's.
TEST(LoadSong, ReadsTheHeaderBitFields) {
    image::ModuleDesc desc = smallSong();
    desc.formatVersion = 1;
    desc.speedMultiplier = 3;
    desc.channels = 13;
    desc.positions.resize(0x2A5);  // the position count's high bits share byte 6
    // 0x1C3 is 451, below the 677 positions set above, so the clamp to the last position leaves it
    // alone.
    desc.restartPosition = 0x1C3;  // the restart position's high bits share byte 8
    const SongPtr song = loadBytes(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->formatVersion, 1);
    EXPECT_EQ(song->speedMultiplier, 3);
    EXPECT_EQ(song->channelCount, 13);
    EXPECT_EQ(song->positionCount, 0x2A5);
    EXPECT_EQ(song->restartPosition, 0x1C3);
    // These last four come unchanged from the small song: the highest track number is 2 for three
    // tracks, and the counts show that the larger fields above did not spill into them.
    EXPECT_EQ(song->trackLength, 4);
    EXPECT_EQ(song->lastTrack, 2);
    EXPECT_EQ(song->instrumentCount, 2);
    EXPECT_EQ(song->subsongCount, 2);
}

// ---- Body ----

TEST(LoadSong, SubsongStartsAreBigEndian) {
    image::ModuleDesc desc = smallSong();
    // Enough positions to make 258 and 299 valid starts; with the small song's three the image
    // would be rejected.
    desc.positions.resize(300);
    // 258 is stored as 01 02; read the other way round it would be 513, past the 300 positions. 1
    // would turn into 256, which is a valid start, so there only the comparison of values can tell
    // the byte order.
    desc.subsongs = {258, 1, 299};
    const SongPtr song = loadBytes(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->subsongCount, 3);
    EXPECT_EQ(song->subsongStarts[0], 258);
    EXPECT_EQ(song->subsongStarts[1], 1);
    EXPECT_EQ(song->subsongStarts[2], 299);
}

TEST(LoadSong, PositionsCarryTracksAndSignedTransposes) {
    image::ModuleDesc desc = smallSong();
    // 127 and -128 are the ends of the signed byte, and -1 would come out as 255 if the sign were
    // lost.
    desc.positions = {{{2, 127}, {1, -128}, {0, -1}, {2, 5}}};
    // Only one position is left, so the small song's starts at 1 and 2 would be out of range.
    desc.subsongs = {};
    const SongPtr song = loadBytes(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    const SongPosition& p = song->positions[0];
    EXPECT_EQ(p.track[0], 2);
    EXPECT_EQ(p.track[1], 1);
    EXPECT_EQ(p.track[3], 2);
    EXPECT_EQ(p.transpose[0], 127);
    EXPECT_EQ(p.transpose[1], -128);
    EXPECT_EQ(p.transpose[2], -1);
    EXPECT_EQ(p.transpose[3], 5);
    EXPECT_EQ(p.track[4], 0);  // channels past channelCount are not written
}

TEST(LoadSong, FullRowsSplitTheCommandByte) {
    image::ModuleDesc desc = smallSong();
    // The two commands are 0xA and 0x5, which have no bit in common, so swapped or badly masked
    // halves of the shared byte cannot give the right values by chance. An empty row comes first
    // to put the full row at an offset the loader has to work out.
    desc.tracks[2] = {{},
                      {.note = 60, .instrument = 200, .command = 0xA, .param = 0x81, .command2 = 0x5, .param2 = 0xFE}};
    const SongPtr song = loadBytes(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    const TrackRow& r = song->tracks[2][1];
    EXPECT_EQ(r.note, 60);
    EXPECT_EQ(r.instrument, 200);
    EXPECT_EQ(r.command, 0xA);
    EXPECT_EQ(r.param, 0x81);
    EXPECT_EQ(r.command2, 0x5);
    EXPECT_EQ(r.param2, 0xFE);
    const TrackRow& empty = song->tracks[2][0];
    // The OR is zero only if every one of the six fields is zero.
    EXPECT_EQ(empty.note | empty.instrument | empty.command | empty.param | empty.command2 | empty.param2, 0);
}

// A first byte other than 0x3F makes a five-byte row whatever follows, even 0x3F bytes.
TEST(LoadSong, RowFormIsToldByTheFirstByteOnly) {
    image::ModuleDesc desc = smallSong();
    desc.tracks[2] = {{.note = 0, .instrument = 0x3F, .command = 0x3, .param = 0x3F, .param2 = 0x3F}, {.note = 7}};
    const SongPtr song = loadBytes(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->tracks[2][0].instrument, 0x3F);
    EXPECT_EQ(song->tracks[2][0].command, 0x3);
    // Note 7 is found here only if the row before it used up exactly five bytes. Ending that row
    // early at one of its 0x3F bytes would shift this one.
    EXPECT_EQ(song->tracks[2][1].note, 7);
}

// Compares the bytes of the whole row array, so rows past the track length count too and must have
// been cleared the same way in both songs.
bool sameTrack(const Song& a, int ta, const Song& b, int tb) {
    return std::memcmp(a.tracks[ta], b.tracks[tb], sizeof a.tracks[ta]) == 0;
}

TEST(LoadSong, OmittedTrack0ReadsAsEmptyRows) {
    image::ModuleDesc desc = smallSong();
    // Clearing the track is what lets the writer leave it out; the small song's own track 0 has a
    // note.
    desc.tracks[0] = {};
    const std::vector<uint8_t> omitted = image::writeImage(desc);
    // The same description, now with the empty track written out, so both images must load to
    // equal tracks.
    desc.omitEmptyTrack0 = false;
    const std::vector<uint8_t> stored = image::writeImage(desc);
    ASSERT_EQ(omitted[6] & 0x80, 0x80);
    ASSERT_EQ(stored[6] & 0x80, 0);
    ASSERT_EQ(stored.size(), omitted.size() + 4);  // four one-byte empty rows

    const SongPtr a = loadBytes(omitted);
    const SongPtr b = loadBytes(stored);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int t = 0; t <= 2; ++t) EXPECT_TRUE(sameTrack(*a, t, *b, t)) << "track " << t;
    // If the loader took the first stored track for track 0, this note would turn up in track 0.
    // The name checked next shows that reading is still in step after the track data.
    EXPECT_EQ(a->tracks[1][1].note, 13);  // track 1 is the first one stored
    EXPECT_STREQ(a->instruments[2].name, "bass");
}

// With the flag set and track 0 the only track, no track data is stored: the instruments
// follow the position list directly.
TEST(LoadSong, NoTrackDataWhenOnlyTrack0Exists) {
    image::ModuleDesc desc = smallSong();
    desc.tracks = {};
    desc.positions = {channelZero(0), channelZero(0)};
    // Position 1 is the last of the two, so this start is valid and adds its two bytes to the
    // offset below.
    desc.subsongs = {1};
    const std::vector<uint8_t> bytes = image::writeImage(desc);
    // 16 header bytes, one start of 2 bytes, and 2 positions x 4 channels x 2 bytes: 16 + 2 + 16 =
    // 34.
    const size_t instrumentStart = 16 + 1 * 2 + 2 * 4 * 2;
    ASSERT_EQ(bytes[instrumentStart], desc.instruments[0].volume);
    const SongPtr song = loadBytes(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->lastTrack, 0);
    EXPECT_EQ(song->instruments[1].script.length, 2);
    EXPECT_STREQ(song->instruments[1].name, "lead");
}

// Sets the fields to values that make a wrong offset, mask or sign visible. The test of single
// fields reads them back literally, and the test of unread bits starts from the same instrument.
image::InstrumentDesc everyFieldDistinct() {
    image::InstrumentDesc ins;
    ins.name = "distinct";
    ins.volume = 63;
    ins.waveLength = 4;
    ins.attackFrames = 250;
    ins.attackVolume = 201;
    ins.decayFrames = 3;
    ins.decayVolume = 255;
    ins.sustainFrames = 128;
    ins.releaseFrames = 17;
    ins.releaseVolume = 9;
    ins.filterLow = 0x55;
    ins.filterHigh = 0x3A;
    // 0x2B has bit 5 set, so a loader that skipped the byte holding that bit would read 0x0B.
    ins.filterSpeed = 0x2B;  // bit 5 lives in header byte 12
    ins.squareLow = 0x21;
    ins.squareHigh = 0xE0;
    ins.squareSpeed = 0x77;
    ins.vibratoDelay = 0xC8;
    ins.vibratoSpeed = 0x99;
    ins.vibratoDepth = 9;
    ins.hardCutRelease = true;
    ins.hardCutFrames = 5;
    ins.scriptSpeed = 0xF1;
    // The first line sets every field of an entry. The second has note 63, above the 60 allowed in
    // a track row: that limit does not apply to scripts, and the module still loads.
    ins.script = {
        {.note = 45, .fixed = true, .waveform = 3, .command = 0xC, .param = 0x81, .command2 = 0x9, .param2 = 0x7F},
        {.note = 63, .waveform = 2, .command = 0xF, .param = 0xFF, .command2 = 0xF, .param2 = 0x00}};
    return ins;
}

TEST(LoadSong, InstrumentFieldsAndScriptEntries) {
    image::ModuleDesc desc = smallSong();
    // Index 1 in the description is instrument 2 in the song, because the loaded instruments are
    // numbered from 1.
    desc.instruments[1] = everyFieldDistinct();
    const SongPtr song = loadBytes(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    const Instrument& ins = song->instruments[2];
    EXPECT_STREQ(ins.name, "distinct");
    EXPECT_EQ(ins.volume, 63);
    EXPECT_EQ(ins.waveLength, 4);
    EXPECT_EQ(ins.envelope.attackFrames, 250);
    EXPECT_EQ(ins.envelope.attackVolume, 201);
    EXPECT_EQ(ins.envelope.decayFrames, 3);
    EXPECT_EQ(ins.envelope.decayVolume, 255);
    EXPECT_EQ(ins.envelope.sustainFrames, 128);
    EXPECT_EQ(ins.envelope.releaseFrames, 17);
    EXPECT_EQ(ins.envelope.releaseVolume, 9);
    EXPECT_EQ(ins.filterLow, 0x55);
    EXPECT_EQ(ins.filterHigh, 0x3A);
    EXPECT_EQ(ins.filterSpeed, 0x2B);
    EXPECT_EQ(ins.squareLow, 0x21);
    EXPECT_EQ(ins.squareHigh, 0xE0);
    EXPECT_EQ(ins.squareSpeed, 0x77);
    EXPECT_EQ(ins.vibratoDelay, 0xC8);
    EXPECT_EQ(ins.vibratoSpeed, 0x99);
    EXPECT_EQ(ins.vibratoDepth, 9);
    EXPECT_EQ(ins.hardCutRelease, 1);
    EXPECT_EQ(ins.hardCutFrames, 5);
    EXPECT_EQ(ins.script.speed, 0xF1);
    ASSERT_EQ(ins.script.length, 2);
    // The two script lines of "lead" come first in the shared array, so this instrument's entries
    // start at index 2.
    ASSERT_EQ(ins.script.entries, song->instruments[1].script.entries + 2);

    const ScriptEntry& e0 = ins.script.entries[0];
    EXPECT_EQ(e0.note, 45);
    EXPECT_EQ(e0.fixed, 1);
    EXPECT_EQ(e0.waveform, 3);
    EXPECT_EQ(e0.command[0], 0xC);
    EXPECT_EQ(e0.param[0], 0x81);
    EXPECT_EQ(e0.command[1], 0x9);
    EXPECT_EQ(e0.param[1], 0x7F);
    const ScriptEntry& e1 = ins.script.entries[1];
    EXPECT_EQ(e1.note, 63);
    EXPECT_EQ(e1.fixed, 0);
    EXPECT_EQ(e1.waveform, 2);
    EXPECT_EQ(e1.command[0], 0xF);
    EXPECT_EQ(e1.command[1], 0xF);
    EXPECT_EQ(e1.param[1], 0x00);
}

// The unread bits of the header, the instrument headers and the script entries change nothing.
TEST(LoadSong, UnreadBitsAreIgnored) {
    image::ModuleDesc desc = smallSong();
    desc.instruments[0] = everyFieldDistinct();
    // These fields are set to zero so that any noise bit leaking into them would show as a nonzero
    // value in the comparison.
    desc.instruments[0].filterSpeed = 0;
    desc.instruments[0].filterLow = 0;
    desc.instruments[0].filterHigh = 0;
    desc.instruments[0].vibratoDepth = 0;
    desc.instruments[0].hardCutFrames = 0;
    desc.instruments[0].hardCutRelease = false;
    // Two blank lines keep the script at 2 x 5 bytes, which the offset computed below depends on.
    desc.instruments[0].script = {{}, {}};
    const std::vector<uint8_t> clean = image::writeImage(desc);
    std::vector<uint8_t> noisy = clean;
    // Counts back from the names: "bass" takes 22 + 5 = 27 bytes and the first instrument 22 + 10
    // = 32, so its header starts 59 bytes before the name offset.
    const size_t ins = nameOffsetOf(clean) - (22 + 2 * 5) - (22 + 1 * 5);  // before both instruments
    ASSERT_EQ(noisy[ins], 63);                                             // the first instrument's volume
    noisy[0] = noisy[1] = noisy[2] = 0;                                    // magic
    noisy[6] |= 0x10;
    noisy[ins + 9] = noisy[ins + 10] = noisy[ins + 11] = 0xFF;
    noisy[ins + 19] |= 0xC0;
    // The script follows the 22-byte instrument header in entries of five bytes. Only the top four
    // bits of the first byte and the top bit of the next two are set, which leaves the bits that
    // carry values as they were.
    for (size_t e = ins + 22; e < ins + 22 + 2 * 5; e += 5) {
        noisy[e] |= 0xF0;
        noisy[e + 1] |= 0x80;
        noisy[e + 2] |= 0x80;
    }
    const SongPtr a = loadBytes(clean);
    const SongPtr b = loadBytes(noisy);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int i = 1; i <= 2; ++i) {
        // Working copies, because the script pointers are cleared further down and the songs
        // should stay intact.
        Instrument x = a->instruments[i];
        Instrument y = b->instruments[i];
        // Must hold before the loop, which indexes both scripts by the length of the first.
        ASSERT_EQ(x.script.length, y.script.length);
        for (int e = 0; e < x.script.length; ++e) {
            EXPECT_EQ(std::memcmp(&x.script.entries[e], &y.script.entries[e], sizeof(ScriptEntry)), 0) << i << "/" << e;
        }
        // Each song points into its own block, so the pointers differ even when everything else
        // matches. With both null, the byte comparison covers all other fields, the name included.
        x.script.entries = y.script.entries = nullptr;
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "instrument " << i;
    }
    // The multiplier and the high bits of the position count share header byte 6 with the bit set
    // above, so these two are where it could leak.
    EXPECT_EQ(a->speedMultiplier, b->speedMultiplier);
    EXPECT_EQ(a->positionCount, b->positionCount);
}

// ---- Names ----

struct NameCase {
    // Names as written, an optional change to the bytes, and the names expected after loading.
    // Both name lists start at instrument 1.
    const char* name;
    std::string title;
    std::vector<std::string> names;  // instrument names written
    Patch patch;
    std::string wantTitle;  // at most 128 bytes; a 128-byte title has no NUL in the field
    std::vector<std::string> wantNames;
};

// Prints the label only, since titles and names here can be up to 200 characters long.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// The cuts are counted from the name offset: "song" and its NUL take 5 bytes and "one" with its
// NUL 4, so 5 + 4 + 2 ends the image after "tw". In the cases with overlong names, the names that
// follow must still be right, so the loader has to skip to the NUL and not stop at the 128 bytes
// it keeps.
const NameCase kNameCases[] = {
    {"Plain", "song", {"one", "two", "three"}, nullptr, "song", {"one", "two", "three"}},
    {"EmptyNamesAfterTheTitle", "song", {"", "", "three"}, nullptr, "song", {"", "", "three"}},
    {"EmptyTitle", "", {"one", "", "three"}, nullptr, "", {"one", "", "three"}},
    {"LastNameWithoutNul",
     "song",
     {"one", "two", "three"},
     [](std::vector<uint8_t>* b) { b->pop_back(); },
     "song",
     {"one", "two", "three"}},
    {"ImageEndsAfterTheTitle",
     "song",
     {"one", "two", "three"},
     [](std::vector<uint8_t>* b) { b->resize(nameOffsetOf(*b) + 5); },
     "song",
     {"", "", ""}},
    {"ImageEndsInsideTheTitle",
     "song",
     {"one", "two", "three"},
     [](std::vector<uint8_t>* b) { b->resize(nameOffsetOf(*b) + 2); },
     "so",
     {"", "", ""}},
    {"ImageEndsInsideAName",
     "song",
     {"one", "two", "three"},
     [](std::vector<uint8_t>* b) { b->resize(nameOffsetOf(*b) + 5 + 4 + 2); },
     "song",
     {"one", "tw", ""}},
    {"NameOffsetPastTheEnd",
     "song",
     {"one", "two", "three"},
     [](std::vector<uint8_t>* b) { (*b)[4] = 0xFF, (*b)[5] = 0xFF; },
     "",
     {"", "", ""}},
    {"Title127",
     std::string(127, 't'),
     {"one", "two", "three"},
     nullptr,
     std::string(127, 't'),
     {"one", "two", "three"}},
    {"Title128",
     std::string(128, 't'),
     {"one", "two", "three"},
     nullptr,
     std::string(128, 't'),
     {"one", "two", "three"}},
    {"Title200",
     std::string(200, 't'),
     {"one", "two", "three"},
     nullptr,
     std::string(128, 't'),
     {"one", "two", "three"}},
    {"LongInstrumentName",
     "song",
     {std::string(129, 'n'), "two", "three"},
     nullptr,
     "song",
     {std::string(128, 'n'), "two", "three"}},
};

class Names : public ::testing::TestWithParam<NameCase> {};

// Taking the array by reference keeps its size in the type, so sizeof is 128 and not that of a
// pointer. A full field has no NUL, and building a string from the bare pointer would read on into
// the next field.
std::string field(const char (&name)[128]) { return std::string(name, strnlen(name, sizeof name)); }

TEST_P(Names, AreReadUpToTheImageEnd) {
    const NameCase& c = GetParam();
    image::ModuleDesc desc = smallSong();
    desc.title = c.title;
    // Every case has three names, so this adds a default third instrument and keeps "lead" and
    // "bass" with the script and wave length checked at the end.
    desc.instruments.resize(c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) desc.instruments[i].name = c.names[i];
    std::vector<uint8_t> bytes = image::writeImage(desc);
    if (c.patch != nullptr) c.patch(&bytes);
    bytes.shrink_to_fit();
    const std::vector<uint8_t> exact(bytes.begin(), bytes.end());

    const SongPtr song = loadBytes(exact);
    // Names that are cut short or absent never reject the image; they only come out shorter or
    // empty.
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(field(song->name), c.wantTitle);
    for (size_t i = 0; i < c.wantNames.size(); ++i) {
        EXPECT_EQ(field(song->instruments[i + 1].name), c.wantNames[i]) << "instrument " << i + 1;
        // The rest of the field is cleared.
        const size_t n = c.wantNames[i].size();
        // For a name that fills all 128 bytes the loop does not run; for an empty one it checks
        // the whole field.
        for (size_t k = n; k < 128; ++k) ASSERT_EQ(song->instruments[i + 1].name[k], 0);
    }
    // Names never change the instruments' other fields.
    EXPECT_EQ(song->instruments[1].script.length, 2);
    // Still the value from the small song's "bass": whatever happened to the names, the other
    // fields were read from their own place.
    EXPECT_EQ(song->instruments[2].waveLength, 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, Names, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& each) { return std::string(each.param.name); });

// ---- Reference images ----

// The reference images all lie inside the data model: none of them may be rejected.
TEST(ReferenceImages, AllLoad) {
    const std::filesystem::path dir = std::filesystem::path(TICKPLAY_TEST_DATA_DIR) / "vectors";
    int loaded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Other files may lie in the same folder; only images with this extension are loaded and
        // counted.
        if (entry.path().extension() != ".hvl") continue;
        const std::vector<uint8_t> bytes = test::readBytes(entry.path());
        LoadError error = LoadError::None;
        const SongPtr song = loadBytes(bytes, &error);
        // EXPECT lets the loop go on, so one run names every rejected image with its reason.
        EXPECT_NE(song, nullptr) << entry.path().filename() << ": " << loadErrorText(error);
        ++loaded;
    }
    // Without this count an empty folder would pass. It counts images tried, not images accepted,
    // and has to be updated when one is added or removed.
    EXPECT_EQ(loaded, 14);
}

// Has no assertion: it passes if the call returns without crashing.
TEST(FreeSong, IgnoresNull) { freeSong(nullptr); }

}  // namespace
}  // namespace tickplay
