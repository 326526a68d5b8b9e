#pragma once
#include <cstdint>

namespace tickplay {
struct Song;

// Mixes `frames` frames (>= 1) of all channels in use. Samples are stored as little-endian
// signed 16-bit values at left and right, both advancing by `stride` bytes per frame. Each
// channel's peak over these frames raises its Song::channelPeaks entry (renderTick clears them).
void mixSamples(Song* song, uint32_t frames, uint8_t* left, uint8_t* right, uint32_t stride);

// Frames one tick renders: (outputRate / 50) / speedMultiplier, two truncating divisions in
// this order (882, 441, 294 or 220 frames at 44100 Hz).
uint32_t framesPerTick(const Song* song);

// One tick: playTick, then mixSamples of framesPerTick(song) frames.
void renderOneTick(Song* song, uint8_t* left, uint8_t* right, uint32_t stride);

// Renders one 1/50-second block: speedMultiplier times renderOneTick, each tick's frames after
// the previous tick's. The channel peaks afterwards are this block's.
void renderTick(Song* song, uint8_t* left, uint8_t* right, uint32_t stride);

// Stems in one pass: mixes each channel of `stemMask` (bit c = channel c) alone into its own
// output, sample for sample what mixSamples writes with every other channel muted (the song's
// own mutes do not apply to a stem), and, when `mixLeft` is not null, the mix of all channels
// honouring the mutes. `stemLeft`/`stemRight` hold one pair of pointers per set bit, lowest
// channel first, all advancing by `stride` bytes per frame. The read positions move once, as
// after one mixSamples. Peaks are not measured here.
void mixSamplesApart(Song* song, uint32_t frames, uint16_t stemMask, uint8_t* const* stemLeft,
                     uint8_t* const* stemRight, uint8_t* mixLeft, uint8_t* mixRight, uint32_t stride);

// One 1/50-second block, as renderTick, with each tick mixed by mixSamplesApart.
void renderTickApart(Song* song, uint16_t stemMask, uint8_t* const* stemLeft, uint8_t* const* stemRight,
                     uint8_t* mixLeft, uint8_t* mixRight, uint32_t stride);

// Mute: a muted channel is mixed at volume 0, so it is silent while its replay and its read
// positions run on unchanged; unmuting it continues exactly as if it had never been muted.
// Channels are 0..15; other numbers are ignored (set) or read as not muted.
void setChannelMuted(Song* song, int channel, bool muted);
bool channelMuted(const Song* song, int channel);
// The whole set at once, bit c = channel c: ~(1 << k) solos channel k, 0 unmutes all.
void setMutedChannels(Song* song, uint16_t mask);
uint16_t mutedChannels(const Song* song);

// Peak metering, off after loadSong: while it is on, the mixer measures each channel's peak
// (which costs it 5 to 40 % of its speed, depending on the mixing path); while off, every peak
// reads 0.
void setPeakMetering(Song* song, bool on);
bool peakMetering(const Song* song);

// A channel's peak in the last rendered block: the largest |sample x mixVolume| it added to the
// mix, before pan and master gain (kChannelPeakFull is a full-scale sample at volume 64; a
// louder volume reads higher, up to 128 x 255). 0 for a silent or muted channel, and for a channel number out of range.
uint16_t channelPeak(const Song* song, int channel);

}  // namespace tickplay
