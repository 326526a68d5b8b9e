#pragma once
// Per-voice state of the replay. Sixteen of them live inline in the Song; the first
// channelCount are played. Row processing, the frame update, the script commands and the
// audio refresh change it; the mixer reads it.

#include <cstdint>

#include "engine/limits.h"
#include "engine/module/instrument.h"

namespace tickplay {

constexpr int kLoopSamples = 640;                            // every wave is played as a 640-sample loop
constexpr uint32_t kLoopEnd = uint32_t{kLoopSamples} << 16;  // 0x2800000: loop end in 16.16
constexpr int16_t kNoTransposeOverride = 1000;               // transposeOverride value meaning "none"
constexpr int32_t kNoiseSeedStart = 640;                     // noiseSeed after a reset
constexpr int16_t kFullVolume = 64;                          // note, script and channel volumes run 0..64
constexpr int32_t kEnvelopeOne = 256;                        // envLevel is 8.8: volume * 256
constexpr int16_t kUnfilteredFilterPos = 32;                 // filterPos of the unfiltered wave variant

// Values of Channel::waveform (script entries carry them plus 1, 0 meaning no change).
enum Waveform : uint8_t { kTriangle = 0, kSawtooth = 1, kSquare = 2, kNoise = 3 };

struct Channel {
    // Position data
    int16_t trackIndex;         // track played at the current position, 0..255
    int16_t nextTrackIndex;     // track played at the following position (position 0 after the last)
    int16_t transpose;          // note transpose of the current position, -128..127
    int16_t transposeOverride;  // kNoTransposeOverride = none; otherwise used instead of transpose

    // Volume envelope
    int32_t envLevel;          // envelope level, 8.8 (volume * 256)
    int16_t envAttackFrames;   // frames left in the attack stage
    int16_t envAttackStep;     // added to envLevel per attack frame
    int16_t envDecayFrames;    // frames left in the decay stage
    int16_t envDecayStep;      // added per decay frame
    int16_t envSustainFrames;  // frames left in the sustain stage
    int16_t envReleaseFrames;  // frames left in the release stage
    int16_t envReleaseStep;    // added per release frame

    const Instrument* instrument;  // instrument of the sounding note; kept by the reset

    uint32_t phase;      // 16.16 read position in waveBuffer; the mixer wraps it at kLoopEnd
    uint32_t phaseStep;  // 16.16 advance per output frame, 1..kLoopEnd, never 0

    uint16_t scriptNote;           // note of the last script entry with a non-zero note, 0..63
    uint16_t rowNote;              // last latched row note, 1..60
    int16_t vibratoOffset;         // period offset produced by the vibrato
    uint16_t waveLengthCode;       // 0..5: the wave is 4 << code samples long
    int16_t noteVolume;            // 0..64
    uint16_t scriptVolume;         // 0..64
    uint8_t waveDirty;             // level flag: choose the wave and copy it into waveBuffer every tick
    uint8_t waveform;              // 0 triangle, 1 sawtooth, 2 square, 3 noise
    uint8_t periodDirty;           // one-shot: recompute phaseStep from outPeriod
    uint8_t mixVolume;             // volume the mixer applies, 0..64
    uint8_t squareDirty;           // the square wave must be rendered again
    uint8_t squareHold;            // a row set the square width: skip the next script width command once
    uint8_t fixedNote;             // 1 = scriptNote is absolute
    int16_t volSlideUp;            // volume added per frame, 0..15
    int16_t volSlideDown;          // volume subtracted per frame, 0..15
    int16_t hardCutFrames;         // frames before the row's end at which a hard cut falls, 0..7
    uint8_t hardCutRelease;        // at a cut, release to the instrument's release volume
    int16_t hardCutReleaseFrames;  // length of that release in frames, 0..7 (0 when never armed)

    // Portamento
    uint8_t slideActive;        // a portamento runs on this row
    int16_t slideSpeed;         // period units per frame
    int16_t slideOffset;        // accumulated period offset
    int16_t slideTarget;        // target offset of a tone portamento
    int16_t slideToTarget;      // 1 = tone portamento towards slideTarget, 0 = free slide
    int16_t scriptSlideSpeed;   // period amount subtracted from scriptSlideOffset per frame
    int16_t scriptSlideOffset;  // period offset of the script's slide
    uint8_t scriptSlideActive;  // the script's slide runs

    // Vibrato
    int16_t vibratoDelay;  // frames before the vibrato starts
    int16_t vibratoSpeed;  // phase increment per frame
    int16_t vibratoPhase;  // index into vibratoTable, 0..63
    int16_t vibratoDepth;  // 0..15; 0 = not advanced, vibratoOffset kept

    // Square width modulation
    int16_t squareModActive;     // flag
    int16_t squareModInit;       // flag: just switched on
    int16_t squareModWait;       // frames until the next step
    int16_t squareModLow;        // lower width limit, in squareWidth units
    int16_t squareModHigh;       // upper width limit, in squareWidth units
    int16_t squareWidth;         // in steps of 2^(5 - waveLengthCode) square numbers; no bound of its own
    int16_t squareModDir;        // +1 or -1
    int16_t squareModSlidingIn;  // flag: started outside its limits, pass the next limit met

    // Filter modulation
    uint8_t filterModActive;     // flag
    uint8_t filterModInit;       // flag: just switched on
    int16_t filterModWait;       // frames until the next step
    int16_t filterModSpeed;      // 0..63
    int16_t filterModHigh;       // upper filter position limit, 0..127 (may lie outside 1..63)
    int16_t filterModLow;        // lower filter position limit, 0..63
    int16_t filterPos;           // 1..63 selects WaveBank block filterPos - 1 (32 unfiltered); 0 after reset
    int16_t filterModDir;        // +1 or -1
    int16_t filterModSlidingIn;  // flag, as squareModSlidingIn
    int16_t filterHold;          // filter position set by a row command for the next script filter command; 0 = none

    // Instrument script
    int16_t scriptIndex;             // next entry to run, 0..255; at or past the script's length it is over
    int16_t scriptSpeed;             // frames per entry, 0..255 (0 runs like 1)
    int16_t scriptWait;              // frames left on the current entry, 0..255
    const InstrumentScript* script;  // null = no script runs

    const int8_t* waveSourcePtr;  // wave chosen for the next copy into waveBuffer; kept by the reset

    // Note delay and cut
    uint8_t noteDelayActive;  // flag: a delayed row waits for noteDelayFrames to run out
    uint8_t noteCutActive;    // flag: a note cut counts noteCutFrames down
    int16_t noteDelayFrames;  // frames left before the delayed row is played
    int16_t noteCutFrames;    // frames left before the note is cut

    int16_t outPeriod;  // final period for the audio refresh, kShortestPeriod..kLongestPeriod (113..3424)
    int16_t outVolume;  // final volume for the audio refresh, 0..64 (up to 255 for louder instruments)
    int32_t noiseSeed;  // state of the noise read-offset generator; kNoiseSeedStart after reset

    const int8_t* mixSource;              // loop the mixer reads: always this channel's waveBuffer
    int8_t squareBuffer[kSquareSamples];  // rendered square wave, 4 << waveLengthCode bytes used
    int8_t waveBuffer[kLoopSamples];      // current wave repeated to 640 samples (or 640 of noise)

    uint8_t channelIndex;   // own number 0..15: the column in the position list
    uint8_t channelVolume;  // channel master volume 0..64
    uint32_t pan;           // pan position 0..255 (0 = hard left); kept by the reset
    uint32_t panBase;       // pan restored by an instrument trigger; kept by the reset
    uint32_t gainLeft;      // panLeftTable[pan], 0..254; kept by the reset
    uint32_t gainRight;     // panRightTable[pan], 0..254; kept by the reset

    // Ring modulation
    uint32_t ringPhase;               // 16.16 read position in ringBuffer
    uint32_t ringPhaseStep;           // 16.16 advance per output frame, 1..kLoopEnd while ringMixSource is set
    const int8_t* ringMixSource;      // ringBuffer, or null = ring modulation off
    uint8_t ringPeriodDirty;          // one-shot: recompute ringPhaseStep from ringPeriod
    int16_t ringNote;                 // 1..60, absolute or relative to the channel's note (1 = the same); 0 when off
    int16_t ringPeriod;               // period of the ring modulator, 113..3424 once worked out, 0 before
    const int8_t* ringSourcePtr;      // wave for the next copy into ringBuffer; null = none
    uint8_t ringWaveDirty;            // level flag: copy the ring wave into ringBuffer every tick
    uint8_t ringWaveform;             // 0 triangle, 1 sawtooth
    uint8_t ringFixed;                // 1 = ringNote is absolute
    int8_t ringBuffer[kLoopSamples];  // ring modulator's wave repeated to 640 samples
};

}  // namespace tickplay
