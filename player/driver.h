#pragma once
// The playback loop: a ring of eight 1/50-second buffers streamed to the output device. Seven
// blocks are rendered and queued first; then every turn renders the next block, queues it, and
// waits until the oldest queued buffer is free again. The stop conditions are tested only after
// that wait, so the block rendered last is always queued (and captured) before the loop ends,
// and at least eight blocks are rendered in every run.

#include <atomic>
#include <cstdint>

#include "audio/output_device.h"
#include "engine/mixer/block.h"
#include "engine/replay/song_end.h"

namespace tickplay {

struct Song;
struct Capture;

constexpr int kRingBuffers = 8;    // the ring; its index wraps with & (kRingBuffers - 1)
constexpr int kPrefillBlocks = 7;  // blocks queued before the first wait
static_assert((kRingBuffers & (kRingBuffers - 1)) == 0, "the ring index wraps with a mask");

// The buffers and their device headers, owned by the loop for the whole run.
struct OutputRing {
    alignas(16) uint8_t outputBuffers[kRingBuffers][kBlockBytes];  // contiguous; 882 frames of s16le stereo each
    audio::BufferHeader headers[kRingBuffers];                     // header k describes buffer k
};

// Zeroes the buffers and headers and points header k at buffer k.
void setUpRing(OutputRing* ring);

// What the program watches of the loop: the status line and the keys. Every call comes on the
// loop's own thread, between two blocks.
class PlaybackWatcher {
public:
    virtual ~PlaybackWatcher() = default;
    // Buffer k has just been rendered (and captured); the song is as that block left it.
    virtual void rendered(int k, const Song& song) = 0;
    // Buffer k came back from the device: it has been played, it is what is heard now. A pause
    // holds the loop here, and the stop tests follow.
    virtual void heard(int k) = 0;
};

// What the keys change in the loop. The watcher writes it in its calls, the loop reads it
// after each; the player keeps one for the whole list.
struct PlaybackControl {
    int gainDb = 0;           // applied to every block after the mix, kMinGainDb..kMaxGainDb
                              // (engine/mixer/gain.h); at 0 every sample is as mixed
    bool looping = false;     // the song plays on past its ends until stopped, or until this goes
                              // off: then it ends at its next end (or the loops-th, if later)
    bool leaveTrack = false;  // end this track at the next stop test: a key asked for another
                              // track or subsong (StopReason::TrackKey)
    // A seek moved the song: the loop counts its ends on from `seekEnds` (the ends and blocks of
    // the song up to the new song time) from the next block. One-shot: the loop clears it.
    bool seeked = false;
    SongEndCount seekEnds{1};
};

// What the loop works with. `render` is renderBlock in the program; the tests pass their own.
struct Playback {
    Song* song;
    void (*render)(Song* song, uint8_t block[kBlockBytes]);
    audio::OutputDevice* device;
    audio::CompletionEvent* event;
    Capture* capture;                         // null when not capturing
    const std::atomic<bool>* abortRequested;  // raised by the stop handler
    uint32_t loops = 1;                       // the song's ends to play through; 0: until stopped
    PlaybackWatcher* watcher = nullptr;       // null: nobody watches
    PlaybackControl* control = nullptr;       // null: no gain, the loops as given
    // The ends counted while the song was skipped to a start time (tickplay --start), with the
    // blocks skipped: the loop counts on from there. Null: the song stands at its start.
    const SongEndCount* skippedEnds = nullptr;
};

enum class StopReason {
    SongEnded,      // the song reported its end
    UserStop,       // the user asked to stop (Ctrl-C, the break key, SIGTERM, SIGHUP)
    CaptureFull,    // another block would pass the WAV header's 32-bit sizes
    CaptureFailed,  // a captured block could not be written
    TrackKey,       // a key asked for another track or subsong (PlaybackControl::leaveTrack)
};

// Runs the pre-fill and the steady loop until one of the stop conditions holds.
StopReason runPlayback(const Playback& playback, OutputRing* ring);

// True for the stops after which the device is stopped at once instead of playing out.
bool stopsAtOnce(StopReason reason);

// Stops the device as the run ended: at once (reset) for a user stop or a lost capture; the
// queued blocks keep playing otherwise. Call right after runPlayback.
void haltOutput(const Playback& playback, StopReason reason);

// Waits until the device has handed back every buffer of the ring, so that nothing is freed
// or closed while the device still holds it. A user stop during the play-out stops at once.
void reclaimRing(const Playback& playback, OutputRing* ring, StopReason reason);

}  // namespace tickplay
