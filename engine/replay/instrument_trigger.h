#pragma once
// Starting an instrument on a channel: envelope, volumes, modulation limits and script are
// loaded from the instrument, the wave position and slides start from zero.

namespace tickplay {
struct Channel;
struct Instrument;

// Triggers `instrument` on the channel. Fields the trigger does not name (waveform, square
// width, modulation directions, script note, note delay and cut, transposeOverride, rowNote,
// channelVolume, the ring oscillator's note and source) keep their values.
void triggerInstrument(Channel* ch, const Instrument* instrument);

}  // namespace tickplay
