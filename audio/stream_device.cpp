/*
 * Runs a ring of buffers between the thread that calls the device and a playback thread. write
 * fills a slot and raises queued_; run takes the buffers in order, blocks in playBuffer, then
 * finishBuffer marks each one done and sets the event. Reset, pause and close raise flags and wake
 * the thread, which acts on them between calls of playBuffer. The stream is opened before the
 * thread starts and closed after it has ended, so the stream calls of the two threads do not
 * overlap.
 */
#include "audio/stream_device.h"

#include "audio/clock.h"

namespace tickplay::audio {

// Every field is set before startThread, because from then on taken_ and held_ belong to the
// playback thread and are not atomic.
Error StreamDevice::open(const PcmFormat& format, CompletionEvent* event) {
    format_ = format;
    event_ = event;
    queued_.store(0);
    finished_.store(0);
    taken_ = 0;
    held_ = false;
    resetRequested_.store(false);
    closeRequested_.store(false);
    paused_.store(false);
    dropped_ = false;
    if (Error error = openStream(format)) return error;
    if (!startThread(&thread_, threadEntry, this)) {
        closeStream(false);
        return Error{"the playback thread could not be started"};
    }
    return {};
}

// Only an idle buffer changes state; one that is queued or done keeps its state.
void StreamDevice::prepare(BufferHeader* header) {
    if (header->state.load(std::memory_order_acquire) == kBufferIdle)
        header->state.store(kBufferPrepared, std::memory_order_release);
}

void StreamDevice::write(BufferHeader* header) {
    uint32_t queued = queued_.load(std::memory_order_relaxed);
    if (queued - finished_.load(std::memory_order_acquire) >= kQueueCapacity) return;  // never with a ring of 8
    header->state.store(kBufferQueued, std::memory_order_release);
    // The counters run on and are reduced only here, so count 18 uses slot 2. As 16 divides 2^32,
    // the slots stay in order when a counter wraps.
    queue_[queued % kQueueCapacity] = header;
    // Published last: the thread's acquire load of queued_ then also sees the slot and the
    // header's contents.
    queued_.store(queued + 1, std::memory_order_release);
    dropped_ = false;
    wake_.set();
}

ReleaseResult StreamDevice::release(BufferHeader* header) {
    if (header->state.load(std::memory_order_acquire) == kBufferQueued) return ReleaseResult::StillPlaying;
    header->state.store(kBufferIdle, std::memory_order_release);
    return ReleaseResult::Free;
}

// Returns without waiting; the playback thread drops the stream and finishes the buffers. dropped_
// tells close to skip playing out, until a later write clears it.
void StreamDevice::reset() {
    dropped_ = true;
    resetRequested_.store(true, std::memory_order_release);
    wake_.set();
}

void StreamDevice::pause(bool paused) {
    paused_.store(paused, std::memory_order_release);
    wake_.set();
}

void StreamDevice::close() {
    closeRequested_.store(true, std::memory_order_release);
    wake_.set();
    // The join comes before closeStream, so the playback thread can no longer be using the stream.
    joinThread(&thread_);
    closeStream(!dropped_);
}

void StreamDevice::threadEntry(void* device) { static_cast<StreamDevice*>(device)->run(); }

// The state is stored before the event is set. The other way round, a woken caller could still
// find the buffer queued and go back to waiting with no further signal for it.
void StreamDevice::finishBuffer(BufferHeader* header) {
    header->state.store(kBufferDone, std::memory_order_release);
    finished_.fetch_add(1, std::memory_order_acq_rel);
    event_->set();
}

// Each pass looks at reset first, then pause, then the next buffer, and at close only when there
// is nothing to play. So without a pause or reset, close lets the queued buffers play out.
void StreamDevice::run() {
    for (;;) {
        // Reset before looking, so a wake-up that comes while we look is not lost.
        wake_.reset();
        uint32_t queued = queued_.load(std::memory_order_acquire);
        if (resetRequested_.load(std::memory_order_acquire)) {
            dropStream();
            while (taken_ != queued) finishBuffer(queue_[taken_++ % kQueueCapacity]);
            resetRequested_.store(false, std::memory_order_release);
            event_->set();
            continue;
        }
        const bool paused = paused_.load(std::memory_order_acquire);
        if (paused != held_) {
            holdStream(paused);
            held_ = paused;
        }
        if (taken_ != queued && !paused) {
            BufferHeader* header = queue_[taken_ % kQueueCapacity];
            playBuffer(header->data, header->length);
            if (resetRequested_.load(std::memory_order_acquire)) continue;  // finished with the others
            // Advanced only after the reset check, so an interrupted buffer is still counted as
            // untaken and is finished exactly once, by the reset branch.
            ++taken_;
            finishBuffer(header);
            continue;
        }
        if (closeRequested_.load(std::memory_order_acquire)) return;
        wake_.wait();
    }
}

void RealTimePacer::start() { nextDeadline_ = monotonicNanoseconds(); }

void RealTimePacer::play(uint32_t bytes, uint32_t bytesPerSecond) {
    constexpr uint64_t kNanosecondsPerSecond = 1000000000;
    uint64_t now = monotonicNanoseconds();
    // A deadline already past moves up to now, so time spent with an empty queue is not made up by
    // a burst of buffers.
    if (nextDeadline_ < now) nextDeadline_ = now;
    // 3528 bytes at 176400 bytes per second add 20000000 ns, or 20 ms. The 64-bit product cannot
    // overflow for a 32-bit byte count.
    nextDeadline_ += uint64_t(bytes) * kNanosecondsPerSecond / bytesPerSecond;
    sleepUntil(nextDeadline_);
}

}  // namespace tickplay::audio
