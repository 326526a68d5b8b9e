// The C API over the engine (include/tickplay/tickplay.h): pieces of any size give the player's
// blocks, the end is seen after its block, subsong starts and jumps drop what was not taken,
// the length is the blocks up to the end, rejected images give a reason, the module's names.
// The installed library itself is tested from outside by tests/api/installed_library_test.sh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/mixer/block.h"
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
