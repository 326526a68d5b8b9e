#pragma once
// The format's limits and the sizes that follow from them, defined once: the loader checks
// images against them, the records are sized by them, the waves are built to them, and the
// tools, the fuzz harness and the tests check against them. A leaf: it includes nothing of
// the engine, so every layer may read it.

#include <cstddef>
#include <cstdint>

namespace tickplay {

// What a module may hold (the loader refuses more).
constexpr int kMinChannels = 4;           // the channel field counts from 4
constexpr int kMaxChannels = 16;          // channels 0..15
constexpr int kMaxTracks = 256;           // track numbers are one byte
constexpr int kMaxRows = 64;              // rows per track, 1..64
constexpr uint32_t kMaxPositions = 1000;  // position list entries, 1..1000
constexpr uint32_t kMaxInstruments = 64;  // instruments 1..64
// The largest module image the programs read (a file given to tickplay, tickplay-render or the
// build's image check), far beyond any image the format can describe.
constexpr size_t kMaxImageBytes = size_t{1} << 20;

// Pitch: notes 1..60 index the period table (entry 0 is 0); every period the replay hands to
// the audio refresh lies between the periods of notes 60 and 1.
constexpr int kHighestNote = 60;
constexpr int32_t kShortestPeriod = 113;  // note 60
constexpr int32_t kLongestPeriod = 3424;  // note 1

// Waves: an instrument's wave length code 0..5 gives waves of 4 << code samples.
constexpr int kLongestWaveCode = 5;
constexpr int waveLength(int code) { return 4 << code; }      // samples of a wave of length code 0..5
constexpr int kSquareSamples = waveLength(kLongestWaveCode);  // 128: squares are built at the longest length

}  // namespace tickplay
