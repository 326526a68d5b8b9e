// Ogg Opus through libopusenc: 48000 Hz stereo (the pipeline resamples to it), VBR at the
// bitrate asked (128 kbit/s by default), the tags as Opus comments with the R128 track gain.

#include "tools/render/encoders/encoders.h"

#ifdef TICKPLAY_HAVE_OPUS
#include <opus/opusenc.h>

namespace tickplay::render {
namespace {

constexpr uint32_t kDefaultKbps = 128;
constexpr opus_int32 kOpusRate = 48000;

// Output only moves forward, so the sink's canRewrite() is not consulted. libopusenc hands
// finished bytes to writeBytes(), and a sink failure there waits in error_ until checked() returns
// it from write() or finish().
class OpusEncoder : public Encoder {
public:
    // Zero is replaced by the default here, so kbps_ holds a real bitrate from then on.
    OpusEncoder(const EncoderSettings& settings, ByteSink* sink)
        : kbps_(settings.bitrateKbps != 0 ? settings.bitrateKbps : kDefaultKbps), sink_(sink) {}
    ~OpusEncoder() override {
        if (encoder_ != nullptr) ope_encoder_destroy(encoder_);
        if (comments_ != nullptr) ope_comments_destroy(comments_);
    }
    OpusEncoder(const OpusEncoder&) = delete;
    OpusEncoder& operator=(const OpusEncoder&) = delete;

    Error begin(const StreamInfo& stream, const Tags& tags) override {
        // Checked before anything is allocated; samples at another rate would play at the wrong
        // speed and pitch.
        if (stream.rate != static_cast<uint32_t>(kOpusRate)) return Error{"Opus is encoded from 48000 Hz only"};
        comments_ = ope_comments_create();
        if (comments_ == nullptr) return Error{"out of memory"};
        // The comments must be complete before the encoder is created, since they are passed to
        // its constructor call.
        for (const TagField& field : tagFields(tags, library(), GainTags::R128)) {
            if (ope_comments_add(comments_, field.name.c_str(), field.value.c_str()) != OPE_OK)
                return Error{"cannot make the Opus tags"};
        }
        const OpusEncCallbacks callbacks = {writeBytes, closeStream};
        int error = OPE_OK;
        // The arguments after the rate are two channels and mapping family 0, the plain mono or
        // stereo layout.
        encoder_ = ope_encoder_create_callbacks(&callbacks, this, comments_, kOpusRate, 2, 0, &error);
        if (encoder_ == nullptr) return Error{std::string("cannot start the Opus encoder: ") + ope_strerror(error)};
        // libopusenc wants bits per second: the default 128 becomes 128000. The encoder must
        // already exist, so a refused bitrate is found only after creation; the destructor then
        // frees both objects.
        const auto bitrate = static_cast<opus_int32>(kbps_ * 1000);
        if (ope_encoder_ctl(encoder_, OPUS_SET_BITRATE_REQUEST, bitrate) != OPE_OK)
            return Error{"Opus: a bitrate of " + std::to_string(kbps_) + " kbit/s is refused"};
        return {};
    }

    Error write(const Samples& samples) override {
        const int frames = static_cast<int>(samples.frames);
        // Both calls count frames, not single values. Floats go in unconverted, so no 16-bit
        // rounding or clipping happens here.
        const int result = samples.real != nullptr ? ope_encoder_write_float(encoder_, samples.real, frames)
                                                   : ope_encoder_write(encoder_, samples.pcm, frames);
        return checked(result);
    }

    // Draining encodes what libopusenc still buffers and ends the stream, so no write() may follow
    // it.
    Error finish() override { return checked(ope_encoder_drain(encoder_)); }

    std::string library() const override { return ope_get_version_string(); }

private:
    static int writeBytes(void* data, const unsigned char* bytes, opus_int32 size) {
        auto* self = static_cast<OpusEncoder*>(data);
        Error error = self->sink_->write(bytes, static_cast<size_t>(size));
        // Only the first failure is kept, as later ones tend to be its consequences. The nonzero
        // return tells libopusenc that the write failed.
        if (error && !self->error_) self->error_ = error;
        return error ? 1 : 0;
    }
    // Nothing to close: the sink belongs to the caller.
    static int closeStream(void*) { return 0; }

    Error checked(int result) {
        // The sink's error comes before libopusenc's code, which would say only that writing
        // failed. It is cleared as it is returned.
        if (error_) {
            Error error = error_;
            error_ = {};
            return error;
        }
        if (result != OPE_OK) return Error{std::string("Opus: ") + ope_strerror(result)};
        return {};
    }

    uint32_t kbps_;
    ByteSink* sink_;
    OggOpusComments* comments_ = nullptr;
    OggOpusEnc* encoder_ = nullptr;
    Error error_;  // the sink's first failure
};

}  // namespace

std::unique_ptr<Encoder> makeOpusEncoder(const EncoderSettings& settings, ByteSink* sink) {
    return std::make_unique<OpusEncoder>(settings, sink);
}

}  // namespace tickplay::render

#else

namespace tickplay::render {
std::unique_ptr<Encoder> makeOpusEncoder(const EncoderSettings&, ByteSink*) { return nullptr; }
}  // namespace tickplay::render

#endif
