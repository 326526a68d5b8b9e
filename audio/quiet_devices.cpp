// The two backends without sound: `silent` keeps the pace of a real device, `fast` finishes
// every buffer as soon as it is queued.

#include "audio/quiet_devices.h"

namespace tickplay::audio {

Error SilentDevice::openStream(const PcmFormat&) {
    pacer_.start();
    return {};
}

void SilentDevice::playBuffer(const uint8_t*, uint32_t length) { pacer_.play(length, format_.avgBytesPerSecond); }

void SilentDevice::dropStream() { pacer_.start(); }

void SilentDevice::closeStream(bool) {}

Error FastDevice::open(const PcmFormat&, CompletionEvent* event) {
    event_ = event;
    return {};
}

void FastDevice::prepare(BufferHeader* header) { header->state.store(kBufferPrepared, std::memory_order_relaxed); }

void FastDevice::write(BufferHeader* header) {
    header->state.store(kBufferDone, std::memory_order_relaxed);
    event_->set();
}

ReleaseResult FastDevice::release(BufferHeader* header) {
    header->state.store(kBufferIdle, std::memory_order_relaxed);
    return ReleaseResult::Free;
}

void FastDevice::reset() {}

void FastDevice::close() {}

}  // namespace tickplay::audio
