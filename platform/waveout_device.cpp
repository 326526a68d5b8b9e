/*
 * Plays PCM buffers through the waveform-audio API. Each buffer carries its own WAVEHDR inside the
 * header's device record, and goes through prepare, write and then release until the system gives
 * it back. The system signals the caller's event directly, so no callback runs here. The device
 * handle is set by a successful open and used by every other call until close.
 */
#include "platform/waveout_device.h"

#include <windows.h>

// mmsystem.h takes the types that windows.h declares, so it comes after it, in a block of its own.
#include <mmsystem.h>

#include <new>
#include <string>

namespace tickplay::platform {
namespace {

static_assert(sizeof(WAVEHDR) <= sizeof(BufferHeader::deviceRecord), "a WAVEHDR must fit the buffer header");
static_assert(alignof(WAVEHDR) <= 8, "the buffer header's record is 8-byte aligned");

// The WAVEHDR lives in the header's device record from the first prepare on.
WAVEHDR* waveHeader(BufferHeader* header) { return std::launder(reinterpret_cast<WAVEHDR*>(header->deviceRecord)); }

HWAVEOUT handleOf(void* device) { return static_cast<HWAVEOUT>(device); }

}  // namespace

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
    // With CALLBACK_EVENT the callback argument is an event handle, so the event passed in must
    // have a native one.
    MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &waveFormat, reinterpret_cast<DWORD_PTR>(event->nativeHandle()),
                                  0, CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) return Error{"waveOutOpen failed with " + std::to_string(unsigned(result))};
    // Stored only after success; a failed open leaves the previous value.
    device_ = device;
    return {};
}

void WaveOutDevice::prepare(BufferHeader* header) {
    // Starts a fresh, zeroed record each round, because waveOutPrepareHeader needs the flags
    // cleared. Data and length are copied from the header here, so they must be set beforehand.
    WAVEHDR* wave = new (header->deviceRecord) WAVEHDR{};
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
    // An idle buffer may never have been prepared, and then its record holds no WAVEHDR to hand to
    // the system.
    if (header->state.load(std::memory_order_relaxed) == kBufferIdle) return ReleaseResult::Free;
    // Unpreparing doubles as the completion test: while the buffer is queued the call refuses and
    // changes nothing, so the caller can simply try again.
    if (waveOutUnprepareHeader(handleOf(device_), waveHeader(header), sizeof(WAVEHDR)) == WAVERR_STILLPLAYING)
        return ReleaseResult::StillPlaying;
    header->state.store(kBufferIdle, std::memory_order_relaxed);
    return ReleaseResult::Free;
}

void WaveOutDevice::reset() { waveOutReset(handleOf(device_)); }

// A pause keeps the queue and the position. Buffers still queued go on answering StillPlaying
// until playback is restarted or reset.
void WaveOutDevice::pause(bool paused) {
    if (paused)
        waveOutPause(handleOf(device_));
    else
        waveOutRestart(handleOf(device_));
}

void WaveOutDevice::close() {
    // The system refuses to close while buffers are queued, so they have to be released first.
    waveOutClose(handleOf(device_));
    device_ = nullptr;
}

}  // namespace tickplay::platform
