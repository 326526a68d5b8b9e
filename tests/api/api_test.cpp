// The C API over the engine (include/tickplay/tickplay.h): pieces of any size give the player's
// blocks, the end is seen after its block, subsong starts and jumps drop what was not taken,
// the length is the blocks up to the end, a seek gives the whole render from its frame on every
// mixing path, the song time and the time after a jump, the cells of the pattern data and
// their text, rejected images give a reason, the module's names.
// The installed library itself is tested from outside by tests/api/installed_library_test.sh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/song_image.h"
#include "engine/mixer/block.h"
#include "engine/mixer/mix_path.h"
#include "engine/mixer/mixer.h"
#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"
#include "support/files.h"
#include "support/sha256.h"
#include "tickplay/tickplay.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay {
namespace {

const std::string kVectorDir = std::string(TICKPLAY_TEST_DATA_DIR) + "/vectors/";
constexpr size_t kBlockListLimit = 1500;  // the reference lists stop here for songs that run longer
constexpr size_t kComparedBlocks = 300;

size_t referenceBlocks(const std::string& name) {
    std::ifstream in(kVectorDir + name + ".sha256");
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) lines += !line.empty() && line[0] != '#';
    return lines;
}

struct SongHandleDeleter {
    void operator()(tickplay_song* song) const { tickplay_free(song); }
};
using Handle = std::unique_ptr<tickplay_song, SongHandleDeleter>;

Handle loadHandle(const std::vector<uint8_t>& image) {
    const char* error = nullptr;
    Handle song(tickplay_load(image.data(), image.size(), &error));
    EXPECT_NE(song, nullptr) << "rejected: " << (error != nullptr ? error : "(no reason)");
    return song;
}

// `frames` frames as the engine's s16le bytes, rendered in pieces cycling through `pieces`.
std::vector<uint8_t> renderInPieces(tickplay_song* song, size_t frames, const std::vector<size_t>& pieces) {
    std::vector<int16_t> samples(2 * frames);
    for (size_t done = 0, k = 0; done < frames; ++k) {
        const size_t n = std::min(pieces[k % pieces.size()], frames - done);
        EXPECT_EQ(tickplay_render(song, samples.data() + 2 * done, n), n);
        done += n;
    }
    std::vector<uint8_t> bytes(4 * frames);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto bits = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<uint8_t>(bits & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
    }
    return bytes;
}

// `blocks` blocks straight from the engine, as the player renders them.
std::vector<uint8_t> renderBlocks(const std::vector<uint8_t>& image, size_t blocks) {
    buildWaveBank();
    Song* song = loadSong(image, kOutputRate);
    EXPECT_NE(song, nullptr);
    std::vector<uint8_t> bytes(blocks * kBlockBytes);
    for (size_t b = 0; b < blocks && song != nullptr; ++b) renderBlock(song, bytes.data() + b * kBlockBytes);
    freeSong(song);
    return bytes;
}

const char* const kImages[] = {"v301", "v302", "v303", "v305", "v306", "v309", "v310",
                               "v313", "v317", "v319", "v325", "v328", "v329", "v338"};

class CApiVectors : public ::testing::TestWithParam<const char*> {};

// Piece sizes that begin and end anywhere in a block, whole blocks (written in place) among them.
TEST_P(CApiVectors, PiecesOfAnySizeAreTheBlocksThePlayerRenders) {
    const std::vector<uint8_t> image = test::readBytes(kVectorDir + GetParam() + ".hvl");
    const size_t blocks = std::min(referenceBlocks(GetParam()), kComparedBlocks);
    const std::vector<uint8_t> expected = renderBlocks(image, blocks);
    const std::vector<std::vector<size_t>> pieceSets = {{1}, {881, 883, 7}, {882}, {2000, 3}, {5000, 1, 882, 1763}};
    for (const auto& pieces : pieceSets) {
        Handle song = loadHandle(image);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(renderInPieces(song.get(), blocks * kFramesPerBlock, pieces), expected)
            << GetParam() << ", first piece size " << pieces[0];
    }
}

// The length is every block up to and including the one in which the song ends: the blocks
// of the reference list; a song still playing at max_frames has no length.
TEST_P(CApiVectors, LengthIsTheBlocksUpToTheEnd) {
    Handle song = loadHandle(test::readBytes(kVectorDir + GetParam() + ".hvl"));
    ASSERT_NE(song, nullptr);
    const size_t blocks = referenceBlocks(GetParam());
    const uint64_t limit = uint64_t{kBlockListLimit} * kFramesPerBlock;
    const uint64_t expected = blocks < kBlockListLimit ? uint64_t{blocks} * kFramesPerBlock : 0;
    EXPECT_EQ(tickplay_length(song.get(), 0, limit), expected);
    // The song in hand is not moved by the count.
    EXPECT_EQ(tickplay_position(song.get()), 0u);
    EXPECT_EQ(tickplay_ended(song.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(Vectors, CApiVectors, ::testing::ValuesIn(kImages));

constexpr size_t kBlocksAfterSeek = 200;
constexpr int kRandomSeeks = 40;

// The frames after tickplay_seek(f), in pieces, are the whole render's from f: for 40 frames at
// random in the song (forward and backward from each other), at 0, at the last frame and in
// the middle of blocks; a seek at or past the end returns 0 and the stream goes on unchanged.
void expectSeeksAreTheWholeRender(const std::vector<uint8_t>& image, unsigned subsong, unsigned seed) {
    Handle whole = loadHandle(image);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(tickplay_start_subsong(whole.get(), subsong), 1);
    const uint64_t length = tickplay_length(whole.get(), subsong, UINT64_MAX);
    ASSERT_GT(length, 0u);
    const size_t after = kBlocksAfterSeek * kFramesPerBlock;
    constexpr size_t kTail = 100;  // frames rendered after a refused seek
    const std::vector<uint8_t> stream = renderInPieces(whole.get(), length + after + kTail, {5000});

    Handle song = loadHandle(image);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(tickplay_start_subsong(song.get(), subsong), 1);
    std::mt19937_64 random(seed);
    std::vector<uint64_t> frames = {0, length - 1, length / 2, 880, 881, 882, length - 2};
    for (int i = 0; i < kRandomSeeks; ++i) frames.push_back(random() % length);
    for (const uint64_t f : frames) {
        ASSERT_EQ(tickplay_seek(song.get(), f), 1) << "frame " << f << " of " << length;
        EXPECT_EQ(tickplay_frame(song.get()), f);
        EXPECT_EQ(tickplay_ended(song.get()), 0);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(after, length + after - f));
        const std::vector<uint8_t> ours = renderInPieces(song.get(), n, {1, 881, 2000, 883});
        ASSERT_TRUE(std::equal(ours.begin(), ours.end(), stream.begin() + static_cast<ptrdiff_t>(4 * f)))
            << "frames after a seek to " << f << " of " << length;
        EXPECT_EQ(tickplay_frame(song.get()), f + n);
        EXPECT_EQ(tickplay_ended(song.get()) != 0, f + n >= length) << "after a seek to " << f << " of " << length;
        // Past the end, and at it: refused, and the stream goes on as it was.
        const uint64_t before = tickplay_frame(song.get());
        EXPECT_EQ(tickplay_seek(song.get(), length + random() % 1000000), 0);
        EXPECT_EQ(tickplay_seek(song.get(), length), 0);
        EXPECT_EQ(tickplay_frame(song.get()), before);
        const std::vector<uint8_t> more = renderInPieces(song.get(), kTail, {kTail});
        ASSERT_TRUE(std::equal(more.begin(), more.end(), stream.begin() + static_cast<ptrdiff_t>(4 * before)));
    }
}

class CApiSeekOnEveryPath : public ::testing::TestWithParam<std::tuple<const char*, const MixPath*>> {
protected:
    void SetUp() override {
        if (!std::get<1>(GetParam())->supported()) GTEST_SKIP() << "processor lacks this mixing path";
        pinMixPath(std::get<1>(GetParam()));
    }
    void TearDown() override { pinMixPath(nullptr); }
};

TEST_P(CApiSeekOnEveryPath, FramesAfterASeekAreTheWholeRenders) {
    const std::string name = std::get<0>(GetParam());
    const std::vector<uint8_t> image = name == "carried"
                                           ? std::vector<uint8_t>(kSongImage, kSongImage + kSongImageLength)
                                           : test::readBytes(kVectorDir + name + ".hvl");
    expectSeeksAreTheWholeRender(image, 0, static_cast<unsigned>(image.size()));
}

const char* const kSeekImages[] = {"v301", "v302", "v303", "v305", "v306", "v309", "v310",   "v313",
                                   "v317", "v319", "v325", "v328", "v329", "v338", "carried"};

INSTANTIATE_TEST_SUITE_P(Vectors, CApiSeekOnEveryPath,
                         ::testing::Combine(::testing::ValuesIn(kSeekImages), ::testing::ValuesIn(mixPaths())),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, const MixPath*>>& each) {
                             return std::string(std::get<0>(each.param)) + "_" + std::get<1>(each.param)->name;
                         });

// v310 ends in its 13th block: the end is reported once that block's last frame is taken, and
// stays reported while the stream runs on.
TEST(CApi, EndedOnceTheEndBlockIsTaken) {
    Handle song = loadHandle(test::readBytes(kVectorDir + "v310.hvl"));
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(referenceBlocks("v310"), 13u);
    std::vector<int16_t> frames(2 * 13 * kFramesPerBlock);
    tickplay_render(song.get(), frames.data(), 13 * kFramesPerBlock - 1);
    EXPECT_EQ(tickplay_ended(song.get()), 0);
    tickplay_render(song.get(), frames.data(), 1);
    EXPECT_NE(tickplay_ended(song.get()), 0);
    tickplay_render(song.get(), frames.data(), 3 * kFramesPerBlock + 5);
    EXPECT_NE(tickplay_ended(song.get()), 0);
    ASSERT_EQ(tickplay_start_subsong(song.get(), 0), 1);
    EXPECT_EQ(tickplay_ended(song.get()), 0);
}

// The length counts whole blocks: a limit that is not a whole number of them is no more room than
// the whole blocks it holds. v310 ends in its 13th block.
TEST(CApi, LengthWithALimitBetweenTwoBlocks) {
    Handle song = loadHandle(test::readBytes(kVectorDir + "v310.hvl"));
    ASSERT_NE(song, nullptr);
    constexpr uint64_t kEnd = 13 * kFramesPerBlock;
    struct Case {
        uint64_t limit;
        uint64_t length;
    };
    const Case cases[] = {{kEnd - 1, 0},
                          {kEnd - kFramesPerBlock + 1, 0},
                          {kEnd, kEnd},
                          {kEnd + 1, kEnd},
                          {kEnd + kFramesPerBlock - 1, kEnd}};
    for (const Case& c : cases) {
        EXPECT_EQ(tickplay_length(song.get(), 0, c.limit), c.length) << "limit " << c.limit;
        EXPECT_EQ(tickplay_played_length(song.get(), 0, 1, c.limit), c.length) << "limit " << c.limit;
    }
}

// With several ticks to a block, a channel's peak of a block is the largest of its ticks'
// peaks (the engine rendering the same song one tick at a time tells each tick's).
TEST(CApi, PeakOfABlockIsTheLargestOfItsTicks) {
    buildWaveBank();
    size_t songs = 0, telling = 0;
    for (const char* name : kImages) {
        const std::vector<uint8_t> image = test::readBytes(kVectorDir + name + ".hvl");
        SongPtr ticks(loadSong(image, kOutputRate));
        ASSERT_NE(ticks, nullptr) << name;
        if (ticks->speedMultiplier < 2) continue;
        ++songs;
        Handle blocks = loadHandle(image);
        ASSERT_NE(blocks, nullptr);
        tickplay_meter_peaks(blocks.get(), 1);
        setPeakMetering(ticks.get(), true);
        const unsigned channels = tickplay_channels(blocks.get());
        uint8_t scratch[kBlockBytes];
        for (size_t b = 0; b < kComparedBlocks; ++b) {
            renderInPieces(blocks.get(), kFramesPerBlock, {kFramesPerBlock});
            std::vector<uint16_t> largest(channels, 0), last(channels, 0);
            for (uint32_t t = 0; t < ticks->speedMultiplier; ++t) {
                for (uint16_t& peak : ticks->channelPeaks) peak = 0;
                renderOneTick(ticks.get(), scratch, scratch + 2, 4);
                for (unsigned c = 0; c < channels; ++c) {
                    last[c] = channelPeak(ticks.get(), int(c));
                    largest[c] = std::max(largest[c], last[c]);
                }
            }
            for (unsigned c = 0; c < channels; ++c) {
                ASSERT_EQ(tickplay_peak(blocks.get(), c), largest[c]) << name << " block " << b << " channel " << c;
                telling += largest[c] != last[c];
            }
        }
    }
    ASSERT_GT(songs, 0u) << "no song has several ticks to a block";
    EXPECT_GT(telling, 0u) << "no block's last tick was quieter than an earlier one: the test tells nothing";
}

// A new start drops the rest of the block in hand: the stream is the song's from its start.
TEST(CApi, StartSubsongBeginsANewStream) {
    const std::vector<uint8_t> image = test::readBytes(kVectorDir + "v301.hvl");
    Handle song = loadHandle(image);
    ASSERT_NE(song, nullptr);
    std::vector<int16_t> scratch(2 * 1000);
    tickplay_render(song.get(), scratch.data(), 1000);
    EXPECT_EQ(tickplay_start_subsong(song.get(), tickplay_subsongs(song.get())), 0);
    ASSERT_EQ(tickplay_start_subsong(song.get(), 0), 1);
    EXPECT_EQ(renderInPieces(song.get(), 3 * kFramesPerBlock, {100}), renderBlocks(image, 3));
}

// Three positions, each track starting a note with a row command of its own tempo, so the
// position reached can be read back after a jump.
image::ModuleDesc threePositions() {
    image::ModuleDesc desc;
    desc.title = "jumps";
    desc.trackLength = 16;
    desc.tracks = {{}, {image::Row{13, 1}}, {image::Row{25, 1}}, {image::Row{37, 1, 0xF, 3}}};
    desc.positions = {{{1, 0}}, {{2, 0}}, {{3, 0}}};
    image::InstrumentDesc saw;
    saw.name = "saw";
    saw.script = {image::ScriptLine{0, false, 2}};
    desc.instruments = {saw};
    return desc;
}

TEST(CApi, JumpContinuesAtRowZeroOfThePosition) {
    Handle song = loadHandle(image::writeImage(threePositions()));
    ASSERT_NE(song, nullptr);
    std::vector<int16_t> frames(2 * 5 * kFramesPerBlock);
    tickplay_render(song.get(), frames.data(), 4 * kFramesPerBlock + 17);
    EXPECT_EQ(tickplay_row(song.get()), 0u);  // five ticks of the six of row 0
    ASSERT_EQ(tickplay_jump(song.get(), 2), 1);
    tickplay_render(song.get(), frames.data(), 1);
    EXPECT_EQ(tickplay_position(song.get()), 2u);
    EXPECT_EQ(tickplay_row(song.get()), 0u);
    EXPECT_EQ(tickplay_tempo(song.get()), 3u);  // row 0 of position 2 was played
    tickplay_render(song.get(), frames.data(), 3 * kFramesPerBlock);
    EXPECT_EQ(tickplay_row(song.get()), 1u);
    // No position 3: nothing changes.
    EXPECT_EQ(tickplay_jump(song.get(), 3), 0);
    EXPECT_EQ(tickplay_position(song.get()), 2u);
}

// The song time counts the frames handed out; after a jump it is the time at which the subsong
// first plays the position, or runs on for a position the subsong never plays (position 0 in
// subsong 1, which starts at position 1). Tempo 6, 16 rows: positions at blocks 0, 96 and 192.
TEST(CApi, SongTimeCountsFramesAndFollowsAJump) {
    image::ModuleDesc desc = threePositions();
    desc.subsongs = {1};
    Handle song = loadHandle(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(tickplay_frame(song.get()), 0u);
    std::vector<int16_t> frames(2 * 2000);
    tickplay_render(song.get(), frames.data(), 1000);
    tickplay_render(song.get(), frames.data(), 765);
    EXPECT_EQ(tickplay_frame(song.get()), 1765u);
    EXPECT_EQ(tickplay_position_time(song.get(), 0), 0u);
    EXPECT_EQ(tickplay_position_time(song.get(), 1), 96u * kFramesPerBlock);
    EXPECT_EQ(tickplay_position_time(song.get(), 2), 192u * kFramesPerBlock);
    EXPECT_EQ(tickplay_position_time(song.get(), 3), TICKPLAY_NOT_REACHED);
    ASSERT_EQ(tickplay_jump(song.get(), 2), 1);
    EXPECT_EQ(tickplay_frame(song.get()), 192u * kFramesPerBlock);
    tickplay_render(song.get(), frames.data(), 10);
    EXPECT_EQ(tickplay_frame(song.get()), 192u * kFramesPerBlock + 10);
    EXPECT_EQ(tickplay_jump(song.get(), 3), 0);
    EXPECT_EQ(tickplay_frame(song.get()), 192u * kFramesPerBlock + 10);

    ASSERT_EQ(tickplay_start_subsong(song.get(), 1), 1);
    EXPECT_EQ(tickplay_frame(song.get()), 0u);
    EXPECT_EQ(tickplay_position_time(song.get(), 0), TICKPLAY_NOT_REACHED);
    EXPECT_EQ(tickplay_position_time(song.get(), 1), 0u);
    EXPECT_EQ(tickplay_position_time(song.get(), 2), 96u * kFramesPerBlock);
    tickplay_render(song.get(), frames.data(), 1000);
    ASSERT_EQ(tickplay_jump(song.get(), 0), 1);
    EXPECT_EQ(tickplay_frame(song.get()), 1000u);
    // A seek after a jump starts the subsong anew: position 2 is where subsong 1 has it.
    ASSERT_EQ(tickplay_seek(song.get(), 96u * kFramesPerBlock), 1);
    tickplay_render(song.get(), frames.data(), 1);
    EXPECT_EQ(tickplay_position(song.get()), 2u);
    EXPECT_EQ(tickplay_seek(song.get(), 144u * kFramesPerBlock), 0);  // subsong 1 is 144 blocks long
    EXPECT_EQ(tickplay_frame(song.get()), 96u * kFramesPerBlock + 1);
}

// The cells read back are what the image writer put in: notes with each position's transpose,
// both command slots, instruments, empty cells; numbers outside the song give 0.
TEST(CApi, CellsAreThePatternData) {
    image::ModuleDesc desc;
    desc.title = "cells";
    desc.channels = 5;
    desc.trackLength = 8;
    std::vector<image::Row> lead(8), bass(8);
    lead[0] = image::Row{13, 1, 0xA, 0x0F, 0xF, 0x03};
    lead[3] = image::Row{60, 2, 0x0, 0x00, 0xC, 0x40};
    lead[7] = image::Row{0, 0, 0xE, 0xC2, 0x0, 0x00};
    bass[1] = image::Row{1, 64, 0x3, 0x10, 0xB, 0x01};
    desc.tracks = {{}, lead, bass};
    desc.positions = {{{1, 0}, {2, 0}, {1, 12}}, {{2, -1}, {1, 5}, {0, 0}, {0, 0}, {1, -12}}};
    image::InstrumentDesc saw;
    saw.name = "saw";
    desc.instruments = {saw, saw};
    Handle song = loadHandle(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(tickplay_rows(song.get()), 8u);

    const auto cellAt = [&](unsigned position, unsigned row, unsigned c) {
        tickplay_cell cell{};
        EXPECT_EQ(tickplay_cell_at(song.get(), position, row, c, &cell), 1);
        return cell;
    };
    const auto textOf = [](const tickplay_cell& cell) {
        char text[TICKPLAY_CELL_TEXT];
        tickplay_cell_text(&cell, text);
        return std::string(text);
    };
    struct Expected {
        unsigned position, row, channel;
        int note;
        unsigned rowNote, track, instrument, command, param, command2, param2;
        int transpose;
        const char* text;
    };
    const Expected cases[] = {
        {0, 0, 0, 13, 13, 1, 1, 0xA, 0x0F, 0xF, 0x03, 0, "C-2 01 A0F F03"},
        {0, 0, 2, 25, 13, 1, 1, 0xA, 0x0F, 0xF, 0x03, 12, "C-3 01 A0F F03"},
        {0, 3, 2, 72, 60, 1, 2, 0x0, 0x00, 0xC, 0x40, 12, "??? 02 000 C40"},
        {0, 3, 0, 60, 60, 1, 2, 0x0, 0x00, 0xC, 0x40, 0, "B-5 02 000 C40"},
        {0, 7, 0, 0, 0, 1, 0, 0xE, 0xC2, 0x0, 0x00, 0, "--- 00 EC2 000"},
        {0, 1, 1, 1, 1, 2, 64, 0x3, 0x10, 0xB, 0x01, 0, "C-1 64 310 B01"},
        {0, 2, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, "--- 00 000 000"},
        {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, "--- 00 000 000"},  // a channel the position leaves at track 0
        {1, 1, 0, 0, 1, 2, 64, 0x3, 0x10, 0xB, 0x01, -1, "??? 64 310 B01"},
        {1, 0, 1, 18, 13, 1, 1, 0xA, 0x0F, 0xF, 0x03, 5, "F-2 01 A0F F03"},
        {1, 3, 1, 65, 60, 1, 2, 0x0, 0x00, 0xC, 0x40, 5, "??? 02 000 C40"},
        {1, 0, 4, 1, 13, 1, 1, 0xA, 0x0F, 0xF, 0x03, -12, "C-1 01 A0F F03"},
    };
    for (const Expected& e : cases) {
        const tickplay_cell cell = cellAt(e.position, e.row, e.channel);
        const std::string where = "position " + std::to_string(e.position) + " row " + std::to_string(e.row) +
                                  " channel " + std::to_string(e.channel);
        EXPECT_EQ(cell.note, e.note) << where;
        EXPECT_EQ(cell.row_note, e.rowNote) << where;
        EXPECT_EQ(cell.transpose, e.transpose) << where;
        EXPECT_EQ(cell.track, e.track) << where;
        EXPECT_EQ(cell.instrument, e.instrument) << where;
        EXPECT_EQ(cell.command, e.command) << where;
        EXPECT_EQ(cell.param, e.param) << where;
        EXPECT_EQ(cell.command2, e.command2) << where;
        EXPECT_EQ(cell.param2, e.param2) << where;
        EXPECT_EQ(textOf(cell), e.text) << where;
    }
    tickplay_cell untouched{};
    untouched.note = 99;
    EXPECT_EQ(tickplay_cell_at(song.get(), 2, 0, 0, &untouched), 0);
    EXPECT_EQ(tickplay_cell_at(song.get(), 0, 8, 0, &untouched), 0);
    EXPECT_EQ(tickplay_cell_at(song.get(), 0, 0, 5, &untouched), 0);
    EXPECT_EQ(untouched.note, 99);
    tickplay_cell sharp{};
    sharp.note = 26;
    sharp.row_note = 26;
    sharp.instrument = 100;
    EXPECT_EQ(textOf(sharp), "C#3 ?? 000 000");
}

// Too short for its header, or without the magic: null and a reason, whatever is left out.
TEST(CApi, RejectedImagesGiveAReason) {
    const std::vector<uint8_t> image = test::readBytes(kVectorDir + "v301.hvl");
    struct Cut {
        size_t size;
        const char* reason;
    };
    const Cut cuts[] = {{0, "not a module image (no HVL magic)"},
                        {2, "not a module image (no HVL magic)"},
                        {3, "truncated"},
                        {15, "truncated"},
                        {image.size() / 2, "truncated"}};
    for (const Cut& cut : cuts) {
        const char* error = nullptr;
        EXPECT_EQ(tickplay_load(image.data(), cut.size, &error), nullptr) << cut.size << " bytes";
        EXPECT_STREQ(error, cut.reason) << cut.size << " bytes";
    }
    std::vector<uint8_t> wrongMagic = image;
    wrongMagic[0] = 'X';
    const char* error = nullptr;
    EXPECT_EQ(tickplay_load(wrongMagic.data(), wrongMagic.size(), &error), nullptr);
    EXPECT_STREQ(error, "not a module image (no HVL magic)");
    EXPECT_EQ(tickplay_load(nullptr, 100, &error), nullptr);
    EXPECT_EQ(tickplay_load(image.data(), 15, nullptr), nullptr);
    image::ModuleDesc tooMany = threePositions();
    tooMany.channels = 17;
    const std::vector<uint8_t> bytes = image::writeImage(tooMany);
    EXPECT_EQ(tickplay_load(bytes.data(), bytes.size(), &error), nullptr);
    EXPECT_STREQ(error, "more than 16 channels");
}

// Names of 128 bytes come out NUL-terminated; instrument numbers outside 1..count give null.
TEST(CApi, ModuleNamesAndSizes) {
    image::ModuleDesc desc = threePositions();
    desc.title = std::string(128, 'T');
    desc.channels = 6;
    desc.subsongs = {1, 2};
    desc.instruments.push_back(desc.instruments[0]);
    desc.instruments[1].name = std::string(130, 'n');
    Handle song = loadHandle(image::writeImage(desc));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(tickplay_title(song.get()), std::string(128, 'T'));
    EXPECT_EQ(tickplay_channels(song.get()), 6u);
    EXPECT_EQ(tickplay_positions(song.get()), 3u);
    EXPECT_EQ(tickplay_subsongs(song.get()), 3u);
    EXPECT_EQ(tickplay_instruments(song.get()), 2u);
    EXPECT_STREQ(tickplay_instrument_name(song.get(), 1), "saw");
    EXPECT_EQ(tickplay_instrument_name(song.get(), 2), std::string(128, 'n'));
    EXPECT_EQ(tickplay_instrument_name(song.get(), 0), nullptr);
    EXPECT_EQ(tickplay_instrument_name(song.get(), 3), nullptr);
    EXPECT_EQ(tickplay_start_subsong(song.get(), 2), 1);
    EXPECT_EQ(tickplay_position(song.get()), 2u);
    EXPECT_EQ(tickplay_start_subsong(song.get(), 3), 0);
}

// Muting every channel gives silence while the replay runs on: unmuted, the song sounds as
// one never muted. Measuring peaks changes no sample and reports the sounding channels.
TEST(CApi, MutesAndPeaksLeaveTheReplayAlone) {
    const std::vector<uint8_t> image = test::readBytes(kVectorDir + "v301.hvl");
    Handle muted = loadHandle(image);
    Handle plain = loadHandle(image);
    ASSERT_NE(muted, nullptr);
    ASSERT_NE(plain, nullptr);
    const unsigned channels = tickplay_channels(muted.get());
    for (unsigned c = 0; c < channels; ++c) tickplay_mute(muted.get(), c, 1);
    tickplay_mute(muted.get(), 16, 1);  // ignored
    EXPECT_NE(tickplay_muted(muted.get(), 0), 0);
    EXPECT_EQ(tickplay_muted(muted.get(), 16), 0);
    const std::vector<uint8_t> silence = renderInPieces(muted.get(), 20 * kFramesPerBlock + 300, {1000});
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](uint8_t b) { return b == 0; }));
    renderInPieces(plain.get(), 20 * kFramesPerBlock + 300, {1000});

    for (unsigned c = 0; c < channels; ++c) tickplay_mute(muted.get(), c, 0);
    EXPECT_EQ(tickplay_peak(muted.get(), 0), 0u);  // not measured yet
    tickplay_meter_peaks(muted.get(), 1);
    unsigned loudest = 0;
    for (int piece = 0; piece < 40; ++piece) {
        ASSERT_EQ(renderInPieces(muted.get(), kFramesPerBlock, {kFramesPerBlock}),
                  renderInPieces(plain.get(), kFramesPerBlock, {kFramesPerBlock}));
        for (unsigned c = 0; c < channels; ++c) loudest = std::max(loudest, tickplay_peak(muted.get(), c));
    }
    EXPECT_GT(loudest, 0u);
    EXPECT_LE(loudest, 128u * 255u);
    EXPECT_EQ(tickplay_peak(muted.get(), 16), 0u);
}

// A channel's wave is its loop as the replay leaves it: silence after loading, the same muted
// or not (a scope keeps drawing a muted channel), and none for a channel the song lacks.
TEST(CApi, WaveIsTheLoopTheChannelPlays) {
    const std::vector<uint8_t> image = test::readBytes(kVectorDir + "v301.hvl");
    Handle muted = loadHandle(image);
    Handle plain = loadHandle(image);
    ASSERT_NE(muted, nullptr);
    ASSERT_NE(plain, nullptr);
    const unsigned channels = tickplay_channels(plain.get());
    EXPECT_EQ(tickplay_wave(plain.get(), channels), nullptr);
    EXPECT_EQ(tickplay_wave(plain.get(), 16), nullptr);
    const auto wave = [](const tickplay_song* song, unsigned c) {
        const int8_t* samples = tickplay_wave(song, c);
        return std::vector<int8_t>(samples, samples + TICKPLAY_WAVE_SAMPLES);
    };
    for (unsigned c = 0; c < channels; ++c)
        EXPECT_EQ(wave(plain.get(), c), std::vector<int8_t>(TICKPLAY_WAVE_SAMPLES, 0));

    for (unsigned c = 0; c < channels; ++c) tickplay_mute(muted.get(), c, 1);
    renderInPieces(muted.get(), 30 * kFramesPerBlock, {kFramesPerBlock});
    renderInPieces(plain.get(), 30 * kFramesPerBlock, {kFramesPerBlock});
    bool sounding = false;
    for (unsigned c = 0; c < channels; ++c) {
        EXPECT_EQ(wave(muted.get(), c), wave(plain.get(), c)) << "channel " << c;
        const std::vector<int8_t> w = wave(plain.get(), c);
        sounding = sounding || std::any_of(w.begin(), w.end(), [](int8_t v) { return v != 0; });
    }
    EXPECT_TRUE(sounding);
}

// The first loads of a process, on four threads at once: one of them builds the tables, the
// others wait for them, and every song renders the reference blocks.
TEST(CApi, FirstLoadsOnSeveralThreadsRenderAlike) {
    const std::vector<uint8_t> image = test::readBytes(kVectorDir + "v338.hvl");
    std::vector<std::string> expected;
    {
        std::ifstream in(kVectorDir + "v338.sha256");
        for (std::string line; std::getline(in, line);) expected.push_back(line);
    }
    std::vector<std::vector<std::string>> hashes(4);
    std::vector<std::thread> threads;
    for (auto& ours : hashes) {
        threads.emplace_back([&image, &ours, &expected] {
            tickplay_song* song = tickplay_load(image.data(), image.size(), nullptr);
            if (song == nullptr) return;
            std::vector<int16_t> frames(2 * kFramesPerBlock);
            for (size_t b = 0; b < expected.size(); ++b) {
                tickplay_render(song, frames.data(), kFramesPerBlock);
                ours.push_back(testing::sha256Hex(reinterpret_cast<const uint8_t*>(frames.data()), kBlockBytes));
            }
            tickplay_free(song);
        });
    }
    for (std::thread& t : threads) t.join();
    for (const auto& ours : hashes) EXPECT_EQ(ours, expected);
}

}  // namespace
}  // namespace tickplay
