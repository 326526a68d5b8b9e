#pragma once
// EBU R128 measurement through libebur128: the integrated loudness (LUFS, gated as BS.1770-4
// says) and the true peak (4x oversampled, linear: 1.0 = full scale) of one output, fed the
// samples exactly as they go to its encoder.

#include <cstddef>
#include <cstdint>

#include "io/error.h"

namespace tickplay::render {

struct Loudness {
    bool measured = false;  // false for silence (no gating block above -70 LUFS) or no meter
    double lufs = 0;        // integrated loudness, LUFS
    double truePeak = 0;    // linear, 1.0 = full scale
};

bool loudnessAvailable();  // this build has libebur128

class LoudnessMeter {
public:
    explicit LoudnessMeter(uint32_t rate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    Error add(const int16_t* frames, size_t count);  // interleaved stereo
    Error add(const float* frames, size_t count);
    Loudness result() const;

private:
    [[maybe_unused]] void* state_ = nullptr;  // ebur128_state (unused in a build without the meter)
};

// The true peak in dBTP (20 log10), -inf for 0.
double peakDecibels(double linear);

}  // namespace tickplay::render
