#pragma once
// Builds module images from a readable description. Used by the tests to state fixtures in a
// few lines and by the song compiler. It writes exactly the layout the loader reads: header,
// subsong list, position list, tracks (empty rows as the single byte 0x3F), instruments with
// their script entries, then the title and instrument names.

#include <cstdint>
#include <string>
#include <vector>

#include "io/error.h"

namespace tickplay::image {

struct Row {
    uint8_t note = 0;        // 0 = none, 1..60
    uint8_t instrument = 0;  // 0 = none, 1..255 (a number above the instrument count triggers nothing)
    uint8_t command = 0;     // 0x0..0xF
    uint8_t param = 0;       // 0..255
    uint8_t command2 = 0;    // 0x0..0xF
    uint8_t param2 = 0;      // 0..255
};

struct ScriptLine {
    uint8_t note = 0;      // 0..63, 0 = keep
    bool fixed = false;    // absolute note
    uint8_t waveform = 0;  // 0 keep, 1 triangle, 2 sawtooth, 3 square, 4 noise
    uint8_t command = 0;   // first script command 0x0..0xF
    uint8_t param = 0;     // 0..255
    uint8_t command2 = 0;  // second script command 0x0..0xF
    uint8_t param2 = 0;    // 0..255
};

struct InstrumentDesc {
    std::string name;
    uint8_t volume = 64;       // 0..64
    uint8_t waveLength = 3;    // code 0..5: waves of 4 << code samples
    uint8_t attackFrames = 1;  // envelope stages: frames 0..255, levels 0..255 (volume units)
    uint8_t attackVolume = 64;
    uint8_t decayFrames = 1;
    uint8_t decayVolume = 64;
    uint8_t sustainFrames = 255;
    uint8_t releaseFrames = 1;
    uint8_t releaseVolume = 0;
    uint8_t filterLow = 0;  // filter modulation limits 0..127 and 0..63, speed 0..63
    uint8_t filterHigh = 0;
    uint8_t filterSpeed = 0;
    uint8_t squareLow = 0;  // square modulation limits for the longest wave, 0..255
    uint8_t squareHigh = 0;
    uint8_t squareSpeed = 0;         // frames between two square steps, 0..255
    uint8_t vibratoDelay = 0;        // frames, 0..255
    uint8_t vibratoSpeed = 0;        // phase increment per frame, 0..255
    uint8_t vibratoDepth = 0;        // 0..15
    bool hardCutRelease = false;     // a hard cut runs the release instead of silencing
    uint8_t hardCutFrames = 0;       // 0..7
    uint8_t scriptSpeed = 1;         // frames per script entry, 0..255
    std::vector<ScriptLine> script;  // at most 255 entries
};

struct PositionChannel {
    uint8_t track = 0;     // 0..255
    int8_t transpose = 0;  // notes, -128..127
};

struct ModuleDesc {
    std::string title;
    uint8_t formatVersion = 0;     // 0..255, stored as the fourth byte of the image
    uint8_t channels = 4;          // 4..16 (the field holds up to 67 for rejection tests)
    uint8_t speedMultiplier = 1;   // 1..4
    uint16_t restartPosition = 0;  // 10 bits
    uint8_t trackLength = 64;      // rows per track, 1..64 in a loadable image
    uint8_t mixGain = 100;         // percent, 0..255
    uint8_t stereoSeparation = 0;  // 0..4
    // Omit track 0 from the image (header flag) when it is all empty rows. Tests may force it off.
    bool omitEmptyTrack0 = true;
    std::vector<uint16_t> subsongs;                       // start positions of subsongs 1..n
    std::vector<std::vector<PositionChannel>> positions;  // one entry per channel per position
    // tracks[t] holds the rows of track t; missing rows up to trackLength are empty. The
    // highest stored track is tracks.size() - 1 (an empty list stores track 0 only).
    std::vector<std::vector<Row>> tracks;
    std::vector<InstrumentDesc> instruments;  // instrument 1 first
};

// The image bytes, in *image. Fields are written as given (counts taken from the vectors'
// sizes), so a description outside the loader's limits gives an image the loader must reject. A
// description the format cannot hold at all (a field wider than its bits, a track longer than
// trackLength, a position with more entries than channels, a full row with note 63, a name block
// beyond offset 65535) gives an error saying which, and leaves *image as it was. Positions with
// fewer entries than channels are filled with track 0, transpose 0.
Error encodeImage(const ModuleDesc& desc, std::vector<uint8_t>* image);

// The same for a description known to fit, as the tests' fixtures and the fuzz seeds are: one
// the format cannot hold is a mistake in the program, which then prints the error and aborts.
std::vector<uint8_t> writeImage(const ModuleDesc& desc);

}  // namespace tickplay::image
