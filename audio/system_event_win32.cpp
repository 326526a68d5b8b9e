#include "audio/system_event.h"

#include <windows.h>

namespace tickplay::audio {

// A manual-reset event object, not signalled at start. The waveform-audio device sets it
// through its handle; its creation result is not tested separately (a null handle never waits).
SystemEvent::SystemEvent(const char* name) : handle_(CreateEventA(nullptr, TRUE, FALSE, name)) {}

SystemEvent::~SystemEvent() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

void SystemEvent::set() { SetEvent(static_cast<HANDLE>(handle_)); }

void SystemEvent::reset() { ResetEvent(static_cast<HANDLE>(handle_)); }

void SystemEvent::wait() { WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE); }

void* SystemEvent::nativeHandle() { return handle_; }

}  // namespace tickplay::audio
