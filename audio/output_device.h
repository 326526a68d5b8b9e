#pragma once
// The sound output device as the playback driver sees it: the semantics of a waveform-audio
// device. It is opened with a PCM format and a manual-reset completion event; buffers are queued
// behind those already queued and played in order; releasing a buffer answers "still playing"
// until the device has finished with it; the event is set after every finished buffer.
//
// Backends: the system's sound device (ALSA on Linux, waveOut on Windows), `silent` (no sound,
// real-time pacing) and `fast` (no sound, every buffer done at once), listed once per platform
// by outputChoices(); --device or TICKPLAY_OUTPUT picks one.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "io/error.h"

namespace tickplay::audio {

// The stream format, as the fields of a waveform-audio format record.
struct PcmFormat {
    uint16_t formatTag;          // 1 = integer PCM
    uint16_t channels;           // 2, interleaved, left first
    uint32_t samplesPerSecond;   // frames per second, 44100
    uint32_t avgBytesPerSecond;  // samplesPerSecond * blockAlign, 176400
    uint16_t blockAlign;         // bytes per frame, 4
    uint16_t bitsPerSample;      // 16, little-endian signed
};

// What a buffer is doing, as the device keeps it in BufferHeader::state.
enum BufferState : uint32_t {
    kBufferIdle = 0,      // not handed to the device, or released
    kBufferPrepared = 1,  // prepared, not yet queued
    kBufferQueued = 2,    // queued or playing: the device owns the bytes
    kBufferDone = 3,      // finished; release makes it idle again
};

// One buffer of the driver's ring. The driver zeroes it once, sets data and length, and leaves
// every other field to the device.
struct BufferHeader {
    uint8_t* data = nullptr;                         // the samples
    uint32_t length = 0;                             // bytes, a multiple of the frame size
    std::atomic<uint32_t> state{kBufferIdle};        // a BufferState, written by the device
    alignas(8) unsigned char deviceRecord[64] = {};  // the platform's own buffer record (a WAVEHDR on Windows)
};

enum class ReleaseResult {
    Free,          // the device is done with the buffer; the driver may fill it again
    StillPlaying,  // the buffer is queued or playing
};

// A manual-reset event: once set it stays set until reset; wait returns at once while it is set.
class CompletionEvent {
public:
    virtual ~CompletionEvent() = default;
    virtual void set() = 0;
    virtual void reset() = 0;
    virtual void wait() = 0;
    // The system's handle of the event (a HANDLE on Windows), or null where there is none.
    virtual void* nativeHandle() { return nullptr; }
};

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    // Opens the device for `format`; `event` is set after every finished buffer. An error saying
    // why in a few words ("ALSA: cannot open the default PCM: ...") when the device cannot be opened.
    virtual Error open(const PcmFormat& format, CompletionEvent* event) = 0;
    virtual void prepare(BufferHeader* header) = 0;
    // Queues the buffer behind those already queued.
    virtual void write(BufferHeader* header) = 0;
    // StillPlaying while the device holds the buffer; otherwise the buffer is idle again.
    virtual ReleaseResult release(BufferHeader* header) = 0;
    // Stops playback at once: every queued buffer is finished without being played further.
    virtual void reset() = 0;
    // Holds the queued buffers unplayed while paused, and plays on from where it stopped. A
    // device that cannot hold them lets the queue play out (the loop queues nothing meanwhile).
    virtual void pause(bool paused) { (void)paused; }
    // Closes the device. Sound already handed over plays to its end unless reset was called.
    virtual void close() = 0;
};

// How `auto` treats an output of the list.
enum class AutoUse {
    Tried,            // tried in the list's order: the first that opens plays
    CaptureFallback,  // when none of those opens and a capture is asked for: the capture is made on it
    Never,            // only when named
};

// One output of this platform, as --device and TICKPLAY_OUTPUT name it.
struct OutputChoice {
    const char* name;         // lower case: "alsa", "silent", ...
    const char* description;  // a few words for --help
    AutoUse autoUse;
    OutputDevice* (*device)();  // the process-wide device of this output, never freed
};

// Every output of this platform, in the order `auto` tries them. A new backend is one entry here.
std::span<const OutputChoice> outputChoices();

// The name that asks for the list's choice: `auto`.
constexpr const char* kAutoOutputName = "auto";

// True for "auto" in any case, and for null or empty (nothing chosen).
bool isAutoOutput(const char* name);

// The output of that name, in any case; null for a name this platform does not have.
const OutputChoice* findOutput(const char* name);

// "auto, alsa, silent, fast": the names a user may give, for messages and --help.
std::string outputNames();

}  // namespace tickplay::audio
