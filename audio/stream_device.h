#pragma once
// A device whose queued buffers are played in order by a thread of its own: the base of the
// ALSA and silent backends. The main thread queues and releases; the playback thread takes the
// buffers one after another, hands each to the stream, marks it done and sets the event. The
// two share only atomics: the queue is a ring of header pointers with one writer each side.

#include <atomic>
#include <cstdint>

#include "audio/output_device.h"
#include "audio/system_event.h"
#include "audio/thread.h"

namespace tickplay::audio {

class StreamDevice : public OutputDevice {
public:
    Error open(const PcmFormat& format, CompletionEvent* event) override;
    void prepare(BufferHeader* header) override;
    void write(BufferHeader* header) override;
    ReleaseResult release(BufferHeader* header) override;
    void reset() override;
    void close() override;
    void pause(bool paused) override;

protected:
    // Opens the stream, or says why it cannot.
    virtual Error openStream(const PcmFormat& format) = 0;
    // Plays one buffer, returning once the stream has taken all of it or a reset is asked for.
    virtual void playBuffer(const uint8_t* data, uint32_t length) = 0;
    // Discards whatever sound the stream still holds.
    virtual void dropStream() = 0;
    // Closes the stream; with playOut the sound it still holds is played first.
    virtual void closeStream(bool playOut) = 0;
    // Holds the sound the stream already has unplayed (held) or plays it on; called by the
    // playback thread when a pause starts or ends. A stream that cannot hold lets it play out.
    virtual void holdStream(bool held) { (void)held; }

    // True once reset has been called and the playback thread has not yet dropped the stream.
    bool resetPending() const { return resetRequested_.load(std::memory_order_acquire); }

    PcmFormat format_{};

private:
    static constexpr uint32_t kQueueCapacity = 16;  // more than any ring of buffers queues

    static void threadEntry(void* device);
    void run();
    void finishBuffer(BufferHeader* header);

    BufferHeader* queue_[kQueueCapacity] = {};
    std::atomic<uint32_t> queued_{0};    // buffers ever queued; written by the main thread
    uint32_t taken_ = 0;                 // buffers ever taken; playback thread only
    bool held_ = false;                  // the stream is held for a pause; playback thread only
    std::atomic<uint32_t> finished_{0};  // buffers ever finished; written by the playback thread
    std::atomic<bool> resetRequested_{false};
    std::atomic<bool> closeRequested_{false};
    std::atomic<bool> paused_{false};  // the playback thread takes no buffer while set
    bool dropped_ = false;             // main thread: reset since the last write
    CompletionEvent* event_ = nullptr;
    SystemEvent wake_;  // set whenever the playback thread has something to do
    ThreadHandle thread_;
};

// Paces buffers like a device that plays them in real time: each one finishes its playing time
// after the previous one, or after now when the stream ran dry.
class RealTimePacer {
public:
    void start();
    void play(uint32_t bytes, uint32_t bytesPerSecond);

private:
    uint64_t nextDeadline_ = 0;  // monotonic ns at which the last buffer taken finishes
};

}  // namespace tickplay::audio
