/*
 * Converts interleaved stereo floats to another rate with soxr while holding the output to a frame
 * count fixed in the constructor. Input goes through process piece by piece, then one finish
 * drains the converter and pads with silence if needed. Both pass their output through keep, which
 * counts the frames handed on. Without soxr, the same class only returns an error.
 */
#include "tools/render/resampler.h"

#include <cmath>

#ifdef TICKPLAY_HAVE_SOXR
#include <soxr.h>
#endif

namespace tickplay::render {

// Adding inRate - 1 rounds the division up: 1000 frames from 44100 to 48000 are 1088.4, which
// gives 1089.
uint64_t resampledFrames(uint64_t inputFrames, uint32_t inRate, uint32_t outRate) {
    // 128-bit free: inputFrames < 2^44 and rates < 2^18, so the product fits 64 bits.
    return (inputFrames * outRate + inRate - 1) / inRate;
}

#ifdef TICKPLAY_HAVE_SOXR

bool resamplerAvailable() { return true; }

namespace {
constexpr unsigned kChannels = 2;
constexpr size_t kSlackFrames = 64;  // output room beyond the ratio's share of a piece
}  // namespace

Resampler::Resampler(uint32_t inRate, uint32_t outRate, uint64_t inputFrames)
    : wanted_(resampledFrames(inputFrames, inRate, outRate)), ratio_(double(outRate) / double(inRate)) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // one thread: the batch has its own
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(inRate, outRate, kChannels, &error, &io, &quality, &runtime);
    // A constructor cannot return the error, so it is kept, and process and finish return it
    // before they touch soxr_.
    if (error != nullptr) error_ = Error{std::string("cannot start the resampler: ") + error};
}

Resampler::~Resampler() {
    if (soxr_ != nullptr) soxr_delete(static_cast<soxr_t>(soxr_));
}

// Frames beyond the count are dropped, so given_ never passes wanted_ and the subtractions of the
// two cannot wrap.
void Resampler::keep(std::vector<float>* out, size_t made) {
    const uint64_t room = wanted_ - given_;
    const size_t kept = made < room ? made : static_cast<size_t>(room);
    out->resize(kept * kChannels);
    given_ += kept;
}

Error Resampler::process(const float* in, size_t frames, std::vector<float>* out) {
    if (error_) return error_;
    // 1000 frames from 44100 to 48000 get room for 1089 + 64 = 1153 frames, because soxr may also
    // hand out frames held back from earlier pieces.
    out->resize((static_cast<size_t>(std::ceil(double(frames) * ratio_)) + kSlackFrames) * kChannels);
    size_t used = 0, made = 0;
    const soxr_error_t error =
        soxr_process(static_cast<soxr_t>(soxr_), in, frames, &used, out->data(), out->size() / kChannels, &made);
    if (error != nullptr) return Error{std::string("resampler: ") + error};
    // The caller is not told how much was taken, so input left over would be lost unnoticed.
    if (used != frames) return Error{"resampler: input left over"};
    keep(out, made);
    return {};
}

Error Resampler::finish(std::vector<float>* out) {
    if (error_) return error_;
    std::vector<float> piece;
    out->clear();
    // The converter's delay line, drained with no more input.
    for (;;) {
        // Back to full size on each round, as keep has cut the vector to the frames made.
        piece.resize(4096 * kChannels);
        size_t made = 0;
        const soxr_error_t error = soxr_process(static_cast<soxr_t>(soxr_), nullptr, 0, nullptr, piece.data(),
                                                piece.size() / kChannels, &made);
        if (error != nullptr) return Error{std::string("resampler: ") + error};
        if (made == 0) break;
        keep(&piece, made);
        out->insert(out->end(), piece.begin(), piece.end());
    }
    // Short of the count by a frame or so: silence, the level the converter ends at.
    const uint64_t missing = wanted_ - given_;
    out->resize(out->size() + static_cast<size_t>(missing) * kChannels, 0.0f);
    given_ = wanted_;
    return {};
}

#else

bool resamplerAvailable() { return false; }
Resampler::Resampler(uint32_t, uint32_t, uint64_t inputFrames) : wanted_(inputFrames), ratio_(1) {
    error_ = Error{"this build has no resampler"};
}
Resampler::~Resampler() = default;
void Resampler::keep(std::vector<float>*, size_t) {}
Error Resampler::process(const float*, size_t, std::vector<float>*) { return error_; }
Error Resampler::finish(std::vector<float>*) { return error_; }

#endif

}  // namespace tickplay::render
