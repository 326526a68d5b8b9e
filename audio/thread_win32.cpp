/*
 * Starts and joins a Windows thread behind a plain entry(arg) interface. CreateThread passes a
 * single pointer, so entry and arg travel in a heap record.
 */
#include "audio/thread.h"

#include <windows.h>

namespace tickplay::audio {
namespace {

struct Start {
    void (*entry)(void*);
    void* arg;
};

DWORD WINAPI runThread(LPVOID start) {
    Start s = *static_cast<Start*>(start);
    // The new thread owns the record and frees it before entry runs; startThread deletes it only
    // when no thread was created.
    delete static_cast<Start*>(start);
    s.entry(s.arg);
    return 0;
}

}  // namespace

bool startThread(ThreadHandle* thread, void (*entry)(void*), void* arg) {
    Start* start = new Start{entry, arg};
    HANDLE handle = CreateThread(nullptr, 0, runThread, start, 0, nullptr);
    if (handle == nullptr) {
        delete start;
        return false;
    }
    thread->value = reinterpret_cast<uintptr_t>(handle);
    thread->running = true;
    return true;
}

void joinThread(ThreadHandle* thread) {
    if (!thread->running) return;
    HANDLE handle = reinterpret_cast<HANDLE>(thread->value);
    WaitForSingleObject(handle, INFINITE);
    // The handle stays open until here because the wait needs it; clearing running keeps a second
    // join from using it again.
    CloseHandle(handle);
    thread->running = false;
}

}  // namespace tickplay::audio
