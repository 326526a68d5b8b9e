/*
 * Maps the device interface onto waveOut calls, with the system doing the queueing and playing, so
 * no thread is needed here. prepare builds a WAVEHDR inside the buffer header, write queues it,
 * and release asks the system whether it has finished. The system signals completion through the
 * event handle given at open. Header states are written only by the calling thread, so relaxed
 * order is enough.
 */
#include "audio/waveout_device.h"

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <mmsystem.h>

#include <new>
#include <string>

namespace tickplay::audio {
namespace {

static_assert(sizeof(WAVEHDR) <= sizeof(BufferHeader::deviceRecord), "a WAVEHDR must fit the buffer header");
static_assert(alignof(WAVEHDR) <= 8, "the buffer header's record is 8-byte aligned");

// The WAVEHDR lives in the header's device record from the first prepare on.
WAVEHDR* waveHeader(BufferHeader* header) { return std::launder(reinterpret_cast<WAVEHDR*>(header->deviceRecord)); }

HWAVEOUT handleOf(void* device) { return static_cast<HWAVEOUT>(device); }

// Why waveOutOpen refused, in words: the common answers our own, any other as the system words it.
std::string openFailureText(MMRESULT result) {
    // Both codes mean there is no device to play on, so they share one message.
    switch (result) {
        case MMSYSERR_BADDEVICEID:
        case MMSYSERR_NODRIVER:
            return "waveOut: this system has no sound output device";
        case MMSYSERR_ALLOCATED:
            return "waveOut: the sound device is in use by another program";
        case MMSYSERR_NOMEM:
            return "waveOut: not enough memory to open the sound device";
        case WAVERR_BADFORMAT:
            return "waveOut: the sound device does not play 44100 Hz 16-bit stereo";
        default:
            break;
    }
    char text[MAXERRORLENGTH] = {};
    // If the system has no text for the code, the words stay empty and the general sentence below
    // is used.
    std::string words = waveOutGetErrorTextA(result, text, sizeof text) == MMSYSERR_NOERROR ? text : "";
    while (!words.empty() && (words.back() == '.' || words.back() == ' ')) words.pop_back();
    if (words.empty()) words = "the sound device cannot be opened";
    // Trailing full stops and spaces were stripped so that the number can follow: "Some reason."
    // with code 11 gives "waveOut: Some reason (error 11)".
    return "waveOut: " + words + " (error " + std::to_string(unsigned(result)) + ")";
}

}  // namespace

// device_ is set only when waveOutOpen succeeds. The mapper picks a device that takes the format,
// and CALLBACK_EVENT makes the system treat the callback argument as an event handle, so `event`
// must have a native one.
Error WaveOutDevice::open(const PcmFormat& format, CompletionEvent* event) {
    WAVEFORMATEX waveFormat = {};
    waveFormat.wFormatTag = format.formatTag;
    waveFormat.nChannels = format.channels;
    waveFormat.nSamplesPerSec = format.samplesPerSecond;
    waveFormat.nAvgBytesPerSec = format.avgBytesPerSecond;
    waveFormat.nBlockAlign = format.blockAlign;
    waveFormat.wBitsPerSample = format.bitsPerSample;
    waveFormat.cbSize = 0;
    HWAVEOUT device = nullptr;
    MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &waveFormat, reinterpret_cast<DWORD_PTR>(event->nativeHandle()),
                                  0, CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) return Error{openFailureText(result)};
    device_ = device;
    return {};
}

void WaveOutDevice::prepare(BufferHeader* header) {
    // Constructs a fresh, zeroed WAVEHDR in the record's bytes on every prepare, which clears the
    // flags of an earlier use. waveHeader may be used only after this.
    WAVEHDR* wave = new (header->deviceRecord) WAVEHDR{};
    // Address and length are copied here, so the driver must have set both before prepare; later
    // changes to the header do not reach the system.
    wave->lpData = reinterpret_cast<LPSTR>(header->data);
    wave->dwBufferLength = header->length;
    waveOutPrepareHeader(handleOf(device_), wave, sizeof(WAVEHDR));
    header->state.store(kBufferPrepared, std::memory_order_relaxed);
}

void WaveOutDevice::write(BufferHeader* header) {
    waveOutWrite(handleOf(device_), waveHeader(header), sizeof(WAVEHDR));
    header->state.store(kBufferQueued, std::memory_order_relaxed);
}

ReleaseResult WaveOutDevice::release(BufferHeader* header) {
    // An idle buffer may never have been prepared, and then its record holds no WAVEHDR to pass
    // on.
    if (header->state.load(std::memory_order_relaxed) == kBufferIdle) return ReleaseResult::Free;
    // Unpreparing doubles as the test for completion: the system refuses with WAVERR_STILLPLAYING
    // while the buffer is queued. After a success the buffer needs a new prepare before the next
    // write.
    if (waveOutUnprepareHeader(handleOf(device_), waveHeader(header), sizeof(WAVEHDR)) == WAVERR_STILLPLAYING)
        return ReleaseResult::StillPlaying;
    header->state.store(kBufferIdle, std::memory_order_relaxed);
    return ReleaseResult::Free;
}

// waveOutReset marks all pending buffers as done and returns them, so a following release no
// longer finds them playing.
void WaveOutDevice::reset() { waveOutReset(handleOf(device_)); }

void WaveOutDevice::pause(bool paused) {
    if (paused)
        waveOutPause(handleOf(device_));
    else
        waveOutRestart(handleOf(device_));
}

// waveOutClose refuses while buffers are still queued, so they must have finished or been reset
// before this call.
void WaveOutDevice::close() {
    waveOutClose(handleOf(device_));
    device_ = nullptr;
}

}  // namespace tickplay::audio
