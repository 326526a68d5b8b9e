// The image writer: the bytes of a small description, and descriptions it cannot store.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/imagewriter/image_writer.h"

namespace tickplay::image {
namespace {

// Fields wider than one byte or sharing a byte get values with bits in more than one place, so a
// wrong shift or mask changes the expected bytes.
TEST(ImageWriter, WritesTheLayoutByteForByte) {
    ModuleDesc d;
    d.title = "t";
    d.formatVersion = 1;
    d.channels = 5;
    d.speedMultiplier = 2;
    d.trackLength = 2;
    d.restartPosition = 0x101;
    d.mixGain = 90;
    d.stereoSeparation = 3;
    d.subsongs = {0x0102};
    // Only channel 0 is given; the other four of the five channels are written as zero pairs, and
    // transpose -2 becomes 0xFE.
    d.positions = {{{1, -2}}};
    // Track 0 has no rows, so it is left out and flagged by 0x80 in byte 6. In track 1 the empty
    // row takes one byte, 0x3F, and the full row five.
    d.tracks = {{},
                {{}, {.note = 12, .instrument = 1, .command = 0xE, .param = 0x0A, .command2 = 0x4, .param2 = 0x99}}};
    InstrumentDesc ins;
    ins.name = "i";
    ins.waveLength = 2;
    // Six bits, stored apart: the low five (0x01) sit above the wave length in (0x01 << 3) | 2,
    // and bit 0x20 becomes the 0x80 beside filterLow.
    ins.filterSpeed = 0x21;
    ins.filterLow = 0x05;
    ins.hardCutRelease = true;
    ins.hardCutFrames = 3;
    ins.vibratoDepth = 4;
    ins.script = {
        {.note = 7, .fixed = true, .waveform = 2, .command = 0x1, .param = 0x11, .command2 = 0x2, .param2 = 0x22}};
    d.instruments = {ins};

    // Name offset 61 is the sum of what precedes the strings: 16 header, 2 subsong, 10 position, 6
    // track, 22 instrument and 5 script bytes. Adding a field or row moves it.
    const std::vector<uint8_t> want = {
        'H',
        'V',
        'L',
        1,
        0,
        61,  // magic, version, name offset 61
        0x80 | 0x20 | 0,
        1,  // track 0 omitted, speed multiplier 2, one position
        (1 << 2) | 0x01,
        0x01,  // five channels, restart 0x101
        2,
        1,
        1,
        1,
        90,
        3,  // track length, last track, instruments, subsongs, gain, separation
        0x01,
        0x02,  // subsong start
        1,
        0xFE,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,  // one position, five channels
        0x3F,
        12,
        1,
        0xE4,
        0x0A,
        0x99,  // track 1: an empty row and a full one
        64,
        (0x01 << 3) | 2,
        1,
        64,
        1,
        64,
        255,
        1,
        0,
        0,
        0,
        0,
        0x80 | 0x05,
        0,
        0x80 | (3 << 4) | 4,
        0,
        0,
        0,
        0,
        0,
        1,
        1,
        0x01,
        (0x2 << 3) | 2,
        0x40 | 7,
        0x11,
        0x22,  // the script entry
        't',
        0,
        'i',
        0,
    };
    EXPECT_EQ(writeImage(d), want);
}

struct Unwritable {
    const char* name;
    void (*edit)(ModuleDesc*);
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const Unwritable& c, std::ostream* os) { *os << c.name; }

// Most cases step just past a field's range: restart has 10 bits, so 1024 is one too many. Note
// 0x3F would read as the empty-row byte, and 4095 positions of 16 two-byte channels take 131040
// bytes, beyond a 16-bit name offset.
const Unwritable kUnwritable[] = {
    {"ThreeChannels", [](ModuleDesc* d) { d->channels = 3; }},
    {"SixtyEightChannels", [](ModuleDesc* d) { d->channels = 68; }},
    {"SpeedMultiplier5", [](ModuleDesc* d) { d->speedMultiplier = 5; }},
    {"Restart1024", [](ModuleDesc* d) { d->restartPosition = 1024; }},
    {"TrackLongerThanTrackLength",
     [](ModuleDesc* d) {
         // Two rows against a track length of one.
         d->trackLength = 1, d->tracks = {{{}, {}}};
     }},
    {"PositionWiderThanChannels", [](ModuleDesc* d) { d->positions = {std::vector<PositionChannel>(5)}; }},
    {"FullRowWithNote63", [](ModuleDesc* d) { d->tracks = {{{.note = 0x3F, .instrument = 1}}}; }},
    {"NameBlockPast65535",
     [](ModuleDesc* d) { d->positions.resize(4095, std::vector<PositionChannel>(16)), d->channels = 16; }},
};

class ImageWriterRejects : public ::testing::TestWithParam<Unwritable> {};

TEST_P(ImageWriterRejects, WhatTheFormatCannotHold) {
    ModuleDesc d;
    d.positions.resize(1);
    GetParam().edit(&d);
    // Filled beforehand so that a failed encode which clears or partly writes the output is
    // noticed.
    std::vector<uint8_t> image = {1, 2, 3};
    const Error error = encodeImage(d, &image);
    EXPECT_TRUE(error);
    EXPECT_EQ(error.message.rfind("image writer: ", 0), 0u) << error.message;
    EXPECT_EQ(image, (std::vector<uint8_t>{1, 2, 3}));
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ImageWriterRejects, ::testing::ValuesIn(kUnwritable),
                         [](const ::testing::TestParamInfo<Unwritable>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace tickplay::image
