#pragma once
// The loaded module and its whole playback state: one allocation, made by loadSong and
// released by freeSong. Nothing else is allocated while a song is loaded or played.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/limits.h"
#include "engine/module/channel.h"
#include "engine/module/instrument.h"
#include "engine/module/track.h"

namespace tickplay {

constexpr uint32_t kOutputRate = 44100;          // output frames per second
constexpr int kBlocksPerSecond = 50;             // one output block is 1/50 second
constexpr uint16_t kChannelPeakFull = 128 * 64;  // channel peak of a full-scale sample at volume 64

// The fields keep the record's one layout, in which the module's data and the playback state
// alternate; each group below says which it is. The module's data is written by loadSong only.
struct Song {
    // Module data, except waveSource[2]: the frame update's scratch, pointed at the square of
    // the channel in hand before each wave choice.
    char name[128];               // title, NUL-terminated when shorter than 128 bytes
    uint32_t outputRate;          // output rate in Hz (44100)
    const int8_t* waveSource[4];  // 0 triangle set, 1 sawtooth set, 2 square of the channel in hand, 3 noise
    uint16_t restartPosition;     // where playback continues after the last position, < positionCount
    uint16_t positionCount;       // 1..1000
    uint8_t speedMultiplier;      // ticks per 1/50 s, 1..4
    uint8_t trackLength;          // rows per track, 1..64
    uint8_t lastTrack;            // highest stored track number
    uint8_t instrumentCount;      // 0..64, numbered 1..instrumentCount
    uint8_t subsongCount;         // subsongs besides subsong 0

    // Playback state: the sequencer, set by startSubsong and advanced by playTick and the row commands.
    int16_t jumpPosition;     // position the next position change goes to
    int16_t ticksPerRow;      // tempo; 0 stops the rows from advancing
    int16_t currentPosition;  // position being played
    int16_t ticksLeft;        // ticks until the next row is processed
    int16_t currentRow;       // row being played
    int16_t jumpRow;          // row at which the next position change starts
    uint8_t fetchPosition;    // flag: take tracks and transposes from currentPosition before the next row
    uint8_t breakPending;     // flag: a position change is due at the end of the row
    uint8_t songEnded;        // flag: the song ran past its last position or was stopped

    // Module data.
    const uint16_t* subsongStarts;          // subsongCount start positions of subsongs 1..subsongCount
    uint16_t channelCount;                  // 4..16
    const SongPosition* positions;          // positionCount entries
    TrackRow tracks[kMaxTracks][kMaxRows];  // indexed by track number, then row
    const Instrument* instruments;          // instrumentCount + 1 entries; entry 0 is never used
    // Playback state: the channels, reset by startSubsong and run by the replay and the mixer.
    Channel channels[kMaxChannels];
    // Module data.
    uint32_t panLeftDefault;   // pan of the left-side channels at subsong start, 0..255
    uint32_t panRightDefault;  // pan of the right-side channels at subsong start, 0..255
    uint32_t mixGain;          // master gain in 1/256 (256 = unity), 0..652
    uint8_t formatVersion;     // from the image header

    // The listener's mixer controls and meters: kept by startSubsong, zero after loadSong.
    uint16_t mutedChannels;               // bit c set = channel c is silent in the mix (its replay runs on)
    uint8_t measurePeaks;                 // flag: the mixer fills channelPeaks (costs some mixing speed)
    uint16_t channelPeaks[kMaxChannels];  // per channel: largest |sample x mixVolume| of the last
                                          // renderTick, before pan and master gain, 0..128 x 255;
                                          // kChannelPeakFull = full scale at volume 64; 0 = silent
                                          // (all 0 while measurePeaks is off)
};

// Why an image was rejected. loadSong does no I/O; the caller prints what it needs.
enum class LoadError {
    None,
    OutOfMemory,
    Truncated,            // a part of the image runs past its end
    TooManyPositions,     // more than 1000
    TrackTooLong,         // more than 64 rows per track
    TooManyInstruments,   // more than 64
    TooManyChannels,      // channel count above 16
    BadStereoSeparation,  // above 4
    NoPositions,
    ZeroTrackLength,
    BadTrackNumber,     // a position names a track above lastTrack
    BadSubsongStart,    // a subsong starts at or beyond the position count
    BadNote,            // a row note above 60
    BadWaveLength,      // instrument wave length code 6 or 7
    BadScriptWaveform,  // script waveform selector 5, 6 or 7
};

// A short English description of a LoadError ("truncated", "too many positions", ...).
const char* loadErrorText(LoadError error);

// Parses a module image into a new Song set to subsong 0. Returns null, with the reason in
// *error when error is not null, if the image is rejected or memory is short.
Song* loadSong(const uint8_t* image, uint32_t length, uint32_t outputRate, LoadError* error = nullptr);
// The same for an image held as bytes in memory (a vector, an array, a span).
Song* loadSong(std::span<const uint8_t> image, uint32_t outputRate, LoadError* error = nullptr);

// The loader leaves the magic "HVL" at the start of an image untested; the programs and the
// library refuse bytes without it, with kNoModuleMagicText, as surely no module image.
bool hasModuleMagic(std::span<const uint8_t> image);
constexpr const char* kNoModuleMagicText = "not a module image (no HVL magic)";

// Releases a Song made by loadSong. Null is ignored.
void freeSong(Song* song);

// A Song owned: released by freeSong when the owner goes.
struct SongDeleter {
    void operator()(Song* song) const { freeSong(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

}  // namespace tickplay
