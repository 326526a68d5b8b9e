#pragma once
// A plain thread for a device's playback. The console stop signals are blocked in it, so that
// Ctrl-C always reaches the main thread's handler.

#include <cstdint>

namespace tickplay::audio {

struct ThreadHandle {
    uintptr_t value = 0;  // pthread_t or HANDLE
    bool running = false;
};

// Starts entry(arg) on a new thread. False if the system refused.
bool startThread(ThreadHandle* thread, void (*entry)(void*), void* arg);
// Waits for the thread to return. Does nothing for a thread that was not started.
void joinThread(ThreadHandle* thread);

}  // namespace tickplay::audio
