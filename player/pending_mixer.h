#pragma once
// Stand-ins for the mixer's mute and peaks until they land in mixer/mixer.h.
#include <cstdint>

namespace tickplay {
struct Song;
constexpr uint16_t kChannelPeakFull = 128 * 64;
inline void setChannelMuted(Song*, int, bool) {}
inline bool channelMuted(const Song*, int) { return false; }
inline uint16_t channelPeak(const Song*, int) { return 0; }
}  // namespace tickplay
