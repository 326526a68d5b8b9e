#pragma once
// Another sample rate through libsoxr at its very high quality setting (SOXR_VHQ: a passband to
// 95 % of the lower Nyquist frequency, 175 dB of stop-band rejection, linear phase), in floats.
// The output of n input frames is exactly ceil(n x out / in) frames: what soxr gives, its last
// frames taken to that count (soxr's own total differs from it by a frame or so at most).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/error.h"

namespace tickplay::render {

// Frames that `inputFrames` frames at `inRate` become at `outRate`: ceil(n x out / in).
uint64_t resampledFrames(uint64_t inputFrames, uint32_t inRate, uint32_t outRate);

// True when this build has the converter (not the Windows one).
bool resamplerAvailable();

class Resampler {
public:
    // Stereo, interleaved; `inputFrames` is every frame that will be given.
    Resampler(uint32_t inRate, uint32_t outRate, uint64_t inputFrames);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `frames` frames; the output so far that is ready goes to *out (replacing it).
    Error process(const float* in, size_t frames, std::vector<float>* out);
    // After the last input: the rest, up to the exact count, to *out.
    Error finish(std::vector<float>* out);

private:
    void keep(std::vector<float>* out, size_t made);  // cuts *out to what the count still allows

    // (Unused in a build without the converter, whose Resampler only says so.)
    [[maybe_unused]] void* soxr_ = nullptr;  // soxr_t
    [[maybe_unused]] uint64_t wanted_;       // frames of output in all
    [[maybe_unused]] uint64_t given_ = 0;    // frames of output handed on so far
    [[maybe_unused]] double ratio_;          // output frames per input frame
    Error error_;
};

}  // namespace tickplay::render
