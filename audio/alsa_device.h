#pragma once
// Sound on Linux: the default ALSA PCM (which PipeWire and PulseAudio desktops route to their
// speakers), reached through libasound.so.2 loaded at run time.

#include "audio/alsa_api.h"
#include "audio/stream_device.h"

namespace tickplay::audio {

class AlsaDevice final : public StreamDevice {
protected:
    Error openStream(const PcmFormat& format) override;
    void playBuffer(const uint8_t* data, uint32_t length) override;
    void dropStream() override;
    void closeStream(bool playOut) override;
    void holdStream(bool held) override;

private:
    Error loadLibrary();
    Error configure(const PcmFormat& format);
    Error failure(const char* what, int error) const;
    void loseDevice(int error);

    alsa::Library lib_;
    void* handle_ = nullptr;  // the dlopen handle, kept for the life of the process
    snd_pcm_t* pcm_ = nullptr;
    bool lost_ = false;     // the device failed while playing; buffers are paced without it
    bool holding_ = false;  // the PCM is paused (a device that cannot pause plays out instead)
    RealTimePacer pacer_;
};

}  // namespace tickplay::audio
