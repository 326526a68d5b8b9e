#pragma once
// Output devices that make no sound, for machines without one and for tests and benchmarks.

#include "audio/output_device.h"
#include "audio/stream_device.h"

namespace tickplay::audio {

// Each buffer finishes its playing time (1/50 s for a block) after the previous one, by the
// monotonic clock, as a device would.
class SilentDevice final : public StreamDevice {
protected:
    Error openStream(const PcmFormat& format) override;
    void playBuffer(const uint8_t* data, uint32_t length) override;
    void dropStream() override;
    void closeStream(bool playOut) override;

private:
    RealTimePacer pacer_;
};

// Each buffer is finished as soon as it is queued.
class FastDevice final : public OutputDevice {
public:
    Error open(const PcmFormat& format, CompletionEvent* event) override;
    void prepare(BufferHeader* header) override;
    void write(BufferHeader* header) override;
    ReleaseResult release(BufferHeader* header) override;
    void reset() override;
    void close() override;

private:
    CompletionEvent* event_ = nullptr;
};

}  // namespace tickplay::audio
