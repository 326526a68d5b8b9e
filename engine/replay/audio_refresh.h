#pragma once

#include <cstdint>

namespace tickplay {
struct Channel;

// Turns the channel's period, volume and chosen wave into the mixer's step, volume and loop:
// refreshChannelSteps, then the loop copies fillWaveLoop (while waveDirty is set) and
// fillRingLoop from ringSourcePtr (while ringWaveDirty is set).
void refreshChannelAudio(Channel* ch, double outputRate);

// The refresh in its two parts, for a skip through the song that puts the copies off to its
// end (engine/mixer/skip.cpp). refreshChannelSteps sets everything the mixer reads but the
// samples of the loops: mixVolume, the two steps, mixSource and ringMixSource.
void refreshChannelSteps(Channel* ch, double outputRate);
// waveBuffer from waveSourcePtr: 640 samples of noise, or the wave's cycle repeated.
void fillWaveLoop(Channel* ch);
// ringBuffer from one cycle of 4 << waveLengthCode samples, repeated.
void fillRingLoop(Channel* ch, const int8_t* cycle, uint16_t waveLengthCode);

}  // namespace tickplay
