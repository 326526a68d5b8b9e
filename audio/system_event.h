#pragma once
// The system's manual-reset event. On Windows it is an event object (CreateEventA), so the
// waveform-audio device can set it; elsewhere it is one atomic word waited on with the
// process-local futex behind std::atomic::wait.

#include <atomic>
#include <cstdint>

#include "audio/output_device.h"

namespace tickplay::audio {

class SystemEvent final : public CompletionEvent {
public:
    // `name` names the event object on Windows ("WriteEvent" for the driver's); ignored elsewhere.
    explicit SystemEvent(const char* name = nullptr);
    ~SystemEvent() override;
    SystemEvent(const SystemEvent&) = delete;
    SystemEvent& operator=(const SystemEvent&) = delete;

    void set() override;
    void reset() override;
    void wait() override;
    void* nativeHandle() override;

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    std::atomic<uint32_t> signalled_{0};  // 1 while set
#endif
};

}  // namespace tickplay::audio
