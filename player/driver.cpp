#include "player/driver.h"

#include <algorithm>
#include <cstring>

#include "engine/mixer/gain.h"
#include "engine/module/song.h"
#include "engine/replay/song_end.h"
#include "player/wav_capture.h"

namespace tickplay {
namespace {

// What the loop keeps between blocks: the song's ends, counted by the one end-of-song rule.
struct LoopState {
    SongEndCount ends;
    uint32_t loops;             // the ends that complete the output; 0: none does
    bool looping = false;       // the loop key holds the song on past its ends
    bool songComplete = false;  // the block rendered last completes the song's output
};

// Counts the block's end, if any, as SongEndCount does; the loop key holds the song on, and
// once it is let go the song ends at its next end, or at the loops-th when that is later.
void countEnds(const Playback& playback, LoopState* state) {
    PlaybackControl* control = playback.control;
    if (control != nullptr && control->seeked) {
        state->ends = control->seekEnds;
        control->seeked = false;
    }
    if (control != nullptr && control->looping) {
        state->looping = true;
    } else if (control != nullptr && state->looping) {
        state->looping = false;  // let go before this block: its end, if it has one, ends the song
        state->loops = std::max(playback.loops, state->ends.ends() + 1);
    }
    const bool complete = state->ends.afterBlock(playback.song);
    if (control == nullptr) {
        if (complete) state->songComplete = true;
    } else if (!state->looping && state->loops != 0 && state->ends.ends() >= state->loops &&
               state->ends.blocks() >= kPlayerMinBlocks) {
        state->songComplete = true;
    }
}

// Renders buffer k, hands it to the capture, and queues it behind the others.
void queueBlock(const Playback& playback, OutputRing* ring, int k, LoopState* state) {
    uint8_t* buffer = ring->outputBuffers[k];
    playback.render(playback.song, buffer);
    // The gain is part of what is heard, and so of the capture.
    if (playback.control != nullptr && playback.control->gainDb != 0) applyGain(buffer, playback.control->gainDb);
    countEnds(playback, state);
    if (playback.capture != nullptr) appendBlock(playback.capture, buffer);
    if (playback.watcher != nullptr) playback.watcher->rendered(k, *playback.song);
    audio::BufferHeader* header = &ring->headers[k];
    playback.device->prepare(header);
    playback.device->write(header);
}

// Releases the buffer, waiting on the event while the device still holds it. The release is
// always tried before waiting, so a completion that set the event earlier, or one that came
// between two calls, is never missed. The event is cleared after each wait: a set event left
// from an earlier buffer then costs one extra release, never a busy loop.
void waitUntilFree(const Playback& playback, audio::BufferHeader* header) {
    while (playback.device->release(header) == audio::ReleaseResult::StillPlaying) {
        playback.event->wait();
        playback.event->reset();
    }
}

bool stopRequested(const Playback& playback, const LoopState& state, StopReason* reason) {
    if (playback.abortRequested->load()) {
        *reason = StopReason::UserStop;
    } else if (playback.capture != nullptr && playback.capture->appendFailed) {
        *reason = StopReason::CaptureFailed;
    } else if (playback.control != nullptr && playback.control->leaveTrack) {
        *reason = StopReason::TrackKey;
    } else if (state.songComplete) {
        *reason = StopReason::SongEnded;
    } else if (playback.capture != nullptr && captureFull(*playback.capture)) {
        *reason = StopReason::CaptureFull;
    } else {
        return false;
    }
    return true;
}

}  // namespace

void setUpRing(OutputRing* ring) {
    std::memset(ring->outputBuffers, 0, sizeof ring->outputBuffers);
    for (int k = 0; k < kRingBuffers; ++k) {
        audio::BufferHeader& header = ring->headers[k];
        header.state.store(audio::kBufferIdle);
        std::memset(header.deviceRecord, 0, sizeof header.deviceRecord);
        header.data = ring->outputBuffers[k];
        header.length = kBlockBytes;
    }
}

StopReason runPlayback(const Playback& playback, OutputRing* ring) {
    LoopState state{playback.skippedEnds != nullptr ? *playback.skippedEnds : SongEndCount(playback.loops),
                    playback.loops};
    if (playback.control != nullptr) state.looping = playback.control->looping;
    for (int k = 0; k < kPrefillBlocks; ++k) queueBlock(playback, ring, k, &state);
    int k = kPrefillBlocks;
    for (;;) {
        queueBlock(playback, ring, k, &state);
        // All eight buffers are queued or playing; the oldest is the next to render.
        k = (k + 1) & (kRingBuffers - 1);
        waitUntilFree(playback, &ring->headers[k]);
        playback.event->reset();
        if (playback.watcher != nullptr) playback.watcher->heard(k);
        StopReason reason;
        if (stopRequested(playback, state, &reason)) return reason;
    }
}

bool stopsAtOnce(StopReason reason) { return reason == StopReason::UserStop || reason == StopReason::CaptureFailed; }

void haltOutput(const Playback& playback, StopReason reason) {
    if (stopsAtOnce(reason)) playback.device->reset();
}

void reclaimRing(const Playback& playback, OutputRing* ring, StopReason reason) {
    bool halted = stopsAtOnce(reason);
    for (audio::BufferHeader& header : ring->headers) {
        while (playback.device->release(&header) == audio::ReleaseResult::StillPlaying) {
            if (!halted && playback.abortRequested->load()) {
                playback.device->reset();
                halted = true;
                continue;
            }
            playback.event->wait();
            playback.event->reset();
        }
    }
}

}  // namespace tickplay
