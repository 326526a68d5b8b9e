#pragma once
#include <cstdint>

namespace tickplay {
struct Song;
struct Channel;

// Carries out one instrument script command (0..15; higher numbers do nothing).
void applyScriptCommand(Song* song, Channel* ch, uint32_t command, uint32_t param);

}  // namespace tickplay
