/*
 * Starts and joins a pthread behind a plain entry(arg) interface. pthread_create passes a single
 * pointer, so both values travel in a heap record that the new thread frees.
 */
#include "audio/thread.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <initializer_list>

namespace tickplay::audio {
namespace {

struct Start {
    void (*entry)(void*);
    void* arg;
};

void* runThread(void* start) {
    // Copied and freed before the call, so the record does not stay allocated while entry runs.
    Start s = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    s.entry(s.arg);
    return nullptr;
}

}  // namespace

bool startThread(ThreadHandle* thread, void (*entry)(void*), void* arg) {
    static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));
    // The new thread inherits the signal mask: block the stop signals for it, then restore ours.
    sigset_t stopSignals, previous;
    sigemptyset(&stopSignals);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, sig);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
    pthread_t id;
    Start* start = new Start{entry, arg};
    int result = pthread_create(&id, nullptr, runThread, start);
    // Restored before the result is tested, so the caller gets its own mask back on failure too.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (result != 0) {
        // No thread was created to free the record, so it is still owned here.
        delete start;
        return false;
    }
    // The id is copied as bytes, since pthread_t may be an integer or a pointer depending on the
    // system.
    std::memcpy(&thread->value, &id, sizeof id);
    thread->running = true;
    return true;
}

void joinThread(ThreadHandle* thread) {
    if (!thread->running) return;
    pthread_t id;
    std::memcpy(&id, &thread->value, sizeof id);
    pthread_join(id, nullptr);
    // Cleared because a pthread may be joined only once; a second call then returns at the top.
    thread->running = false;
}

}  // namespace tickplay::audio
