/*
 * Advances a song tick by tick and turns the state each tick leaves behind into text lines, one
 * per channel, handed to a callback. The mixed frames go to a scratch buffer that is overwritten
 * every tick, since only the song's state is reported.
 */
#include "tools/render/replay_trace.h"

#include <cstdio>
#include <vector>

#include "engine/mixer/mixer.h"
#include "engine/module/song.h"

namespace tickplay {

std::string traceLine(const Song& song, uint32_t tick, int channel) {
    const Channel& ch = song.channels[channel];
    char line[256];
    std::snprintf(line, sizeof line,
                  "t=%u pos=%d row=%d tpr=%d end=%u c=%d per=%d vol=%d step=%u mv=%u fp=%d sw=%d wf=%u env=%d ph=%u",
                  tick, song.currentPosition, song.currentRow, song.ticksPerRow, unsigned{song.songEnded}, channel,
                  ch.outPeriod, ch.outVolume, ch.phaseStep, unsigned{ch.mixVolume}, ch.filterPos, ch.squareWidth,
                  unsigned{ch.waveform}, ch.envLevel, ch.phase);
    return line;
}

void traceTicks(Song* song, uint32_t ticks, const std::function<void(const std::string&)>& emit) {
    constexpr uint32_t kFrameStride = 4;
    std::vector<uint8_t> frames(size_t{framesPerTick(song)} * kFrameStride);
    for (uint32_t tick = 1; tick <= ticks; ++tick) {
        // The two outputs are interleaved: the second starts 2 bytes in, and each moves on by 4
        // bytes per frame.
        renderOneTick(song, frames.data(), frames.data() + 2, kFrameStride);
        for (int c = 0; c < song->channelCount; ++c) emit(traceLine(*song, tick, c));
    }
}

}  // namespace tickplay
