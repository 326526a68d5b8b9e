#pragma once
// The instrument records of a loaded module: envelope shape, modulation limits and the
// per-tick script. All of them live inside the one Song block.

#include <cstdint>

namespace tickplay {

// Five-stage volume envelope of an instrument. Each value comes from one unsigned image byte.
struct EnvelopeSpec {
    int16_t attackFrames;   // frames of the attack stage, 0..255
    int16_t attackVolume;   // level reached at the end of the attack, 0..255 (volume units)
    int16_t decayFrames;    // frames of the decay stage, 0..255
    int16_t decayVolume;    // level reached at the end of the decay, 0..255
    int16_t sustainFrames;  // frames the level is held, 0..255
    int16_t releaseFrames;  // frames of the release stage, 0..255
    int16_t releaseVolume;  // level reached at the end of the release, 0..255
};

// One step of an instrument script.
struct ScriptEntry {
    uint8_t note;        // 0 = leave the note, 1..63 a note (relative unless fixed)
    uint8_t waveform;    // 0 = keep, 1 triangle, 2 sawtooth, 3 square, 4 noise
    int16_t fixed;       // 1 = note is absolute, 0 = relative to the row note
    uint8_t command[2];  // script commands 0x0..0xF
    uint8_t param[2];    // their parameters 0..255
};

struct InstrumentScript {
    int16_t speed;               // ticks per script entry, 0..255
    int16_t length;              // number of entries, 0..255
    const ScriptEntry* entries;  // first of `length` entries inside the Song block
};

struct Instrument {
    char name[128];          // NUL-terminated when shorter than 128 bytes
    uint8_t volume;          // 0..64
    uint8_t waveLength;      // wave length code 0..5: waves of 4 << code samples
    uint8_t filterLow;       // filter modulation lower limit, 0..127
    uint8_t filterHigh;      // filter modulation upper limit, 0..63
    uint8_t filterSpeed;     // filter modulation speed, 0..63
    uint8_t squareLow;       // square modulation lower limit, 0..255, for the longest wave
    uint8_t squareHigh;      // square modulation upper limit, 0..255, for the longest wave
    uint8_t squareSpeed;     // frames between two square modulation steps, 0..255
    uint8_t vibratoDelay;    // frames before the vibrato starts, 0..255
    uint8_t vibratoSpeed;    // vibrato phase increment per frame, 0..255
    uint8_t vibratoDepth;    // vibrato depth, 0..15
    uint8_t hardCutRelease;  // 0 or 1: a hard cut runs a release instead of silencing
    uint8_t hardCutFrames;   // 0..7
    EnvelopeSpec envelope;
    InstrumentScript script;
};

}  // namespace tickplay
