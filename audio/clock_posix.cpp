/*
 * Reads the monotonic clock and sleeps to absolute times on that same clock, so a change of the
 * wall clock moves neither.
 */
#include "audio/clock.h"

#include <cerrno>
#include <ctime>

namespace tickplay::audio {

constexpr uint64_t kNanosecondsPerSecond = 1000000000;

uint64_t monotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * kNanosecondsPerSecond + uint64_t(now.tv_nsec);
}

void sleepUntil(uint64_t deadline) {
    timespec at;
    at.tv_sec = time_t(deadline / kNanosecondsPerSecond);
    at.tv_nsec = long(deadline % kNanosecondsPerSecond);
    // The deadline is absolute, so a sleep cut short by a signal is repeated with the same
    // argument and does not grow longer.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {}
}

}  // namespace tickplay::audio
