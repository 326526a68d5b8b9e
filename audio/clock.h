#pragma once
// A monotonic clock for pacing output without a device.

#include <cstdint>

namespace tickplay::audio {

uint64_t monotonicNanoseconds();
// Sleeps until monotonicNanoseconds() has reached `deadline`.
void sleepUntil(uint64_t deadline);

}  // namespace tickplay::audio
