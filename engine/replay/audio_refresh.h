#pragma once

namespace tickplay {
struct Channel;

// Turns the channel's period, volume and chosen wave into the mixer's step, volume and loop.
void refreshChannelAudio(Channel* ch, double outputRate);

}  // namespace tickplay
