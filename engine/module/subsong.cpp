// Subsong start and the channel reset.

#include "engine/module/subsong.h"

#include "engine/module/pan.h"
#include "engine/module/song.h"

namespace tickplay {
namespace {

constexpr int16_t kStartTicksPerRow = 6;  // tempo at the start of every subsong
constexpr uint8_t kFullChannelVolume = 64;

// Channels 0, 3, 4, 7, ... sit on the left, 1, 2, 5, 6, ... on the right: within every group
// of four the order is left, right, right, left.
bool isLeftChannel(int index) {
    const int inGroup = index % 4;
    return inGroup == 0 || inGroup == 3;
}

}  // namespace

void resetChannels(Song* song) {
    for (int i = 0; i < kMaxChannels; ++i) {
        Channel* ch = &song->channels[i];
        const Instrument* instrument = ch->instrument;
        const int8_t* waveSourcePtr = ch->waveSourcePtr;
        const uint32_t pan = ch->pan;
        const uint32_t panBase = ch->panBase;
        const uint32_t gainLeft = ch->gainLeft;
        const uint32_t gainRight = ch->gainRight;

        *ch = Channel{};  // every other field, the three buffers included, cleared

        ch->instrument = instrument;
        ch->waveSourcePtr = waveSourcePtr;
        ch->pan = pan;
        ch->panBase = panBase;
        ch->gainLeft = gainLeft;
        ch->gainRight = gainRight;

        ch->transposeOverride = kNoTransposeOverride;
        ch->phaseStep = 1;  // never 0: the mixer divides by it
        ch->noiseSeed = kNoiseSeedStart;
        ch->mixSource = ch->waveBuffer;
        ch->channelIndex = static_cast<uint8_t>(i);
        ch->channelVolume = kFullChannelVolume;
    }
}

void seekPosition(Song* song, int16_t position) {
    song->currentPosition = position;
    song->fetchPosition = 1;
    song->breakPending = 0;
    song->songEnded = 0;
    song->jumpPosition = 0;
    song->currentRow = 0;
    song->jumpRow = 0;
    song->ticksLeft = 0;  // with fetchPosition set, the next tick fetches and plays row 0 at once
}

int startSubsong(Song* song, uint32_t subsong) {
    if (subsong > song->subsongCount) return 0;
    const int16_t start = subsong == 0 ? int16_t{0} : static_cast<int16_t>(song->subsongStarts[subsong - 1]);

    seekPosition(song, start);
    song->ticksPerRow = kStartTicksPerRow;

    for (int i = 0; i < kMaxChannels; ++i) {
        Channel* ch = &song->channels[i];
        const uint32_t p = isLeftChannel(i) ? song->panLeftDefault : song->panRightDefault;
        setChannelPan(ch, p);
        ch->panBase = p;
    }
    resetChannels(song);
    return 1;
}

void restartSong(Song* song) {
    for (Channel& ch : song->channels) ch = Channel{};
    song->waveSource[2] = nullptr;  // the square of the channel in hand, as after loading
    song->jumpPosition = 0;
    song->ticksPerRow = 0;
    song->currentPosition = 0;
    song->ticksLeft = 0;
    song->currentRow = 0;
    song->jumpRow = 0;
    song->fetchPosition = 0;
    song->breakPending = 0;
    song->songEnded = 0;
    for (uint16_t& peak : song->channelPeaks) peak = 0;
    startSubsong(song, 0);
}

}  // namespace tickplay
