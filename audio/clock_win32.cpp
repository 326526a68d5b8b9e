/*
 * Turns performance counter ticks into nanoseconds and sleeps against that count in whole
 * milliseconds.
 */
#include "audio/clock.h"

#include <windows.h>

namespace tickplay::audio {

constexpr uint64_t kNanosecondsPerSecond = 1000000000;
constexpr uint64_t kNanosecondsPerMillisecond = 1000000;

uint64_t monotonicNanoseconds() {
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    uint64_t ticks = uint64_t(count.QuadPart);
    uint64_t perSecond = uint64_t(frequency.QuadPart);
    // Whole seconds and the remainder are converted apart, since ticks times 1000000000 would
    // overflow 64 bits: at 10 MHz after about half an hour.
    return ticks / perSecond * kNanosecondsPerSecond + ticks % perSecond * kNanosecondsPerSecond / perSecond;
}

void sleepUntil(uint64_t deadline) {
    // The wait is rounded up, so 1.2 ms left sleeps 2 and never 0; the clock is read again in case
    // Sleep returned early.
    for (uint64_t now = monotonicNanoseconds(); now < deadline; now = monotonicNanoseconds())
        Sleep(DWORD((deadline - now + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond));
}

}  // namespace tickplay::audio
