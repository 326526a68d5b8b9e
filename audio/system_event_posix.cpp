/*
 * Implements the event as one atomic word: set stores 1 and wakes all waiters, and wait returns
 * only once it has read a nonzero value.
 */
#include "audio/system_event.h"

namespace tickplay::audio {

SystemEvent::SystemEvent(const char*) {}
SystemEvent::~SystemEvent() = default;

void SystemEvent::set() {
    // Stored before the notify, so a woken waiter finds the 1; release makes the setter's earlier
    // writes visible to it.
    signalled_.store(1, std::memory_order_release);
    signalled_.notify_all();
}

void SystemEvent::reset() { signalled_.store(0, std::memory_order_release); }

void SystemEvent::wait() {
    while (signalled_.load(std::memory_order_acquire) == 0) signalled_.wait(0, std::memory_order_acquire);
}

void* SystemEvent::nativeHandle() { return nullptr; }

}  // namespace tickplay::audio
