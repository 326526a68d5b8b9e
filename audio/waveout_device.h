#pragma once
// Sound on Windows: the waveform-audio mapper, signalling the driver's event object after every
// finished buffer (CALLBACK_EVENT).

#include <cstdint>

#include "audio/output_device.h"

namespace tickplay::audio {

class WaveOutDevice final : public OutputDevice {
public:
    Error open(const PcmFormat& format, CompletionEvent* event) override;
    void prepare(BufferHeader* header) override;
    void write(BufferHeader* header) override;
    ReleaseResult release(BufferHeader* header) override;
    void reset() override;
    void close() override;
    void pause(bool paused) override;

private:
    void* device_ = nullptr;  // HWAVEOUT
};

}  // namespace tickplay::audio
