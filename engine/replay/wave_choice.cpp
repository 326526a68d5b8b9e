// Wave choice: every wave of the bank exists in 63 filter variants, one block apart, so
// choosing a filtered wave is address arithmetic on the unfiltered one.

#include "engine/replay/wave_choice.h"

#include <cassert>
#include <cstdint>

#include "engine/module/channel.h"
#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"

namespace tickplay {
namespace {

constexpr int32_t kHalfSquare = 32;  // square 32 is half low, half high
static_assert(kUnfilteredFilterPos == kUnfilteredBlock + 1, "filter position p selects block p - 1");

// Noise offset generator. The offset keeps bits 1..10 of the seed except bit 8: even values
// 0..1278, so 640 samples from any offset stay inside the 1920 samples of noise.
constexpr uint32_t kNoiseOffsetMask = 0x4FE;
constexpr uint32_t kNoiseSeedAdd = 2239384;
constexpr uint32_t kNoiseMixAdd = 782323;
constexpr uint32_t kNoiseMixXor = 0x4B;
constexpr uint32_t kNoiseMixSub = 6735;

[[maybe_unused]] bool inWaveBank(const int8_t* p, int32_t length) {
    const int8_t* begin = &waveBank.blocks[0][0];
    const int8_t* end = begin + sizeof(waveBank.blocks);
    return p >= begin && p + length <= end;
}

// Distance from a wave in the unfiltered block to the same wave in the variant of filterPos.
int32_t filterVariantOffset(const Channel* ch) {
    assert(ch->filterPos >= 1 && ch->filterPos <= kFilterBlocks);
    return (int32_t{ch->filterPos} - kUnfilteredFilterPos) * kWaveBlockSize;
}

// Square number for the channel's width: widths count in steps of 2^(5 - code) squares, those
// above half are mirrored, and a width of 0 or less renders like square 1.
int32_t squareNumber(const Channel* ch) {
    const int32_t scale = int32_t{1} << (kLongestWaveCode - ch->waveLengthCode);
    int32_t w = int32_t{ch->squareWidth} * scale;
    if (w > kHalfSquare) w = 2 * kHalfSquare - w;
    if (w < 1) w = 1;
    return w;
}

// Every kStride-th sample of a 128-sample square: with the stride a constant the compiler
// gathers them with vector shuffles rather than one byte at a time.
template <int32_t kStride>
void takeEvery(int8_t* to, const int8_t* square) {
    for (int32_t i = 0; i < kSquareSamples / kStride; ++i) to[i] = square[i * kStride];
}

}  // namespace

uint32_t noiseOffset(int32_t seed) { return static_cast<uint32_t>(seed) & kNoiseOffsetMask; }

int32_t nextNoiseSeed(int32_t seed) {
    // 32-bit wrapping arithmetic. The right shift is arithmetic: it copies t's sign bit into
    // the top byte, so this is a rotation only for a non-negative t (tested by
    // NoiseOffsets.FollowTheSequenceAfterAReset).
    const uint32_t t = static_cast<uint32_t>(seed) + kNoiseSeedAdd;
    const uint32_t r = (t << 24) | static_cast<uint32_t>(static_cast<int32_t>(t) >> 8);
    return static_cast<int32_t>(((r + kNoiseMixAdd) ^ kNoiseMixXor) - kNoiseMixSub);
}

void renderSquare(Song* song, Channel* ch) {
    assert(ch->waveLengthCode <= kLongestWaveCode);
    const int32_t w = squareNumber(ch);
    assert(w >= 1 && w <= kSquareCount);
    assert(ch->filterPos >= 1 && ch->filterPos <= kFilterBlocks);
    const int8_t* square = &waveBank.blocks[ch->filterPos - 1][kSquareSetOffset + (w - 1) * kSquareSamples];
    // One slot for all channels: it holds this channel's square only until the wave choice
    // below, in the same frame.
    song->waveSource[kSquare] = ch->squareBuffer;
    // Every length spans the whole 128-sample square, taking every (32 >> code)-th sample.
    switch (kSquareSamples / int32_t{waveLength(ch->waveLengthCode)}) {
        case 32:
            takeEvery<32>(ch->squareBuffer, square);
            break;
        case 16:
            takeEvery<16>(ch->squareBuffer, square);
            break;
        case 8:
            takeEvery<8>(ch->squareBuffer, square);
            break;
        case 4:
            takeEvery<4>(ch->squareBuffer, square);
            break;
        case 2:
            takeEvery<2>(ch->squareBuffer, square);
            break;
        default:
            takeEvery<1>(ch->squareBuffer, square);
            break;
    }
    ch->waveDirty = 1;
    ch->waveform = kSquare;
    ch->squareDirty = 0;
}

void chooseRingSource(const Song* song, Channel* ch) {
    // The ring wave is always the unfiltered one: filterPos does not apply to it.
    assert(ch->ringWaveform == kTriangle || ch->ringWaveform == kSawtooth);
    assert(ch->waveLengthCode <= kLongestWaveCode);
    ch->ringSourcePtr = song->waveSource[ch->ringWaveform] + waveLengthOffset[ch->waveLengthCode];
    assert(inWaveBank(ch->ringSourcePtr, int32_t{waveLength(ch->waveLengthCode)}));
}

void chooseWave(const Song* song, Channel* ch) {
    assert(ch->waveform <= kNoise);
    assert(ch->waveLengthCode <= kLongestWaveCode);
    const int8_t* source = song->waveSource[ch->waveform];
    switch (ch->waveform) {
        case kTriangle:
        case kSawtooth:
            source += filterVariantOffset(ch) + waveLengthOffset[ch->waveLengthCode];
            assert(inWaveBank(source, int32_t{waveLength(ch->waveLengthCode)}));
            break;
        case kSquare:
            // renderSquare has just pointed the shared slot at this channel's squareBuffer.
            assert(source == ch->squareBuffer);
            break;
        case kNoise:
            // The offset comes from the seed before this frame's move.
            source += filterVariantOffset(ch) + static_cast<int32_t>(noiseOffset(ch->noiseSeed));
            ch->noiseSeed = nextNoiseSeed(ch->noiseSeed);
            assert(inWaveBank(source, kLoopSamples));
            break;
        default:
            break;
    }
    ch->waveSourcePtr = source;
}

}  // namespace tickplay
