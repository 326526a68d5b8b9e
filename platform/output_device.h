#pragma once
// The sound output device as the playback driver sees it: the semantics of a waveform-audio
// device. It is opened with a PCM format and a manual-reset completion event; buffers are queued
// behind those already queued and played in order; releasing a buffer answers "still playing"
// until the device has finished with it; the event is set after every finished buffer.
//
// Backends: the system's sound device (ALSA on Linux, waveOut on Windows), `silent` (no sound,
// real-time pacing) and `fast` (no sound, every buffer done at once). TICKPLAY_OUTPUT picks one.

#include <atomic>
#include <cstdint>

namespace tickplay::platform {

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
    uint8_t* data = nullptr;             // the samples
    uint32_t length = 0;                 // bytes, a multiple of the frame size
    std::atomic<uint32_t> state{kBufferIdle};  // a BufferState, written by the device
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
    // Opens the device for `format`; `event` is set after every finished buffer. False, with
    // failureText() saying why, when the device cannot be opened.
    virtual bool open(const PcmFormat& format, CompletionEvent* event) = 0;
    virtual void prepare(BufferHeader* header) = 0;
    // Queues the buffer behind those already queued.
    virtual void write(BufferHeader* header) = 0;
    // StillPlaying while the device holds the buffer; otherwise the buffer is idle again.
    virtual ReleaseResult release(BufferHeader* header) = 0;
    // Stops playback at once: every queued buffer is finished without being played further.
    virtual void reset() = 0;
    // Closes the device. Sound already handed over plays to its end unless reset was called.
    virtual void close() = 0;
    // Why the last open failed, in a few words.
    virtual const char* failureText() const = 0;
};

// The backends TICKPLAY_OUTPUT names.
enum class OutputKind {
    Auto,     // the system's sound device
    Alsa,     // Linux: the default ALSA PCM through libasound.so.2, loaded at run time
    WaveOut,  // Windows: the waveform-audio mapper
    Silent,   // no sound; each buffer finishes 1/50 s (its playing time) after the previous one
    Fast,     // no sound; each buffer finishes as soon as it is queued
};

// Reads a TICKPLAY_OUTPUT value: null or empty is Auto. False for an unknown name.
bool parseOutputKind(const char* text, OutputKind* kind);

// The device of that kind (process-wide, never freed), or null when this platform has none:
// `alsa` on Windows, `waveout` on Linux. Auto gives the system's sound device.
OutputDevice* outputDevice(OutputKind kind);

}  // namespace tickplay::platform
