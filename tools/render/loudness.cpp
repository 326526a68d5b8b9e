/*
 * Feeds stereo samples to a libebur128 state and reads back the integrated loudness and the higher
 * true peak of the two channels. The constructor makes the state, each add() extends the
 * measurement and result() reads what has been gathered so far. A constructor cannot return an
 * error, so a failed init leaves state_ null, which add() reports and result() answers with an
 * unmeasured Loudness. Without TICKPLAY_HAVE_EBUR128 add() always returns an error.
 */
#include "tools/render/loudness.h"

#include <cmath>

#ifdef TICKPLAY_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace tickplay::render {

// 1.0 gives 0 dB and 0.5 about -6.02; zero, negative values and NaN never reach log10.
double peakDecibels(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -HUGE_VAL; }

#ifdef TICKPLAY_HAVE_EBUR128

bool loudnessAvailable() { return true; }

// True peak must be asked for here, or ebur128_true_peak() fails later.
LoudnessMeter::LoudnessMeter(uint32_t rate) { state_ = ebur128_init(2, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK); }

LoudnessMeter::~LoudnessMeter() {
    auto* state = static_cast<ebur128_state*>(state_);
    if (state != nullptr) ebur128_destroy(&state);
}

Error LoudnessMeter::add(const int16_t* frames, size_t count) {
    if (state_ == nullptr) return Error{"out of memory"};
    if (ebur128_add_frames_short(static_cast<ebur128_state*>(state_), frames, count) != EBUR128_SUCCESS)
        return Error{"cannot measure the loudness"};
    return {};
}

Error LoudnessMeter::add(const float* frames, size_t count) {
    if (state_ == nullptr) return Error{"out of memory"};
    if (ebur128_add_frames_float(static_cast<ebur128_state*>(state_), frames, count) != EBUR128_SUCCESS)
        return Error{"cannot measure the loudness"};
    return {};
}

Loudness LoudnessMeter::result() const {
    Loudness l;
    auto* state = static_cast<ebur128_state*>(state_);
    if (state == nullptr) return l;
    double lufs = 0;
    // Silence comes back as minus infinity with a success code, so the finite test is what leaves
    // measured false.
    if (ebur128_loudness_global(state, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs)) return l;
    double peak = 0;
    // The louder channel counts: 0.8 and 0.9 give 0.9.
    for (unsigned c = 0; c < 2; ++c) {
        double channelPeak = 0;
        if (ebur128_true_peak(state, c, &channelPeak) == EBUR128_SUCCESS && channelPeak > peak) peak = channelPeak;
    }
    l.measured = true;
    l.lufs = lufs;
    l.truePeak = peak;
    return l;
}

#else

bool loudnessAvailable() { return false; }
LoudnessMeter::LoudnessMeter(uint32_t) {}
LoudnessMeter::~LoudnessMeter() = default;
Error LoudnessMeter::add(const int16_t*, size_t) { return Error{"this build cannot measure loudness"}; }
Error LoudnessMeter::add(const float*, size_t) { return Error{"this build cannot measure loudness"}; }
Loudness LoudnessMeter::result() const { return {}; }

#endif

}  // namespace tickplay::render
