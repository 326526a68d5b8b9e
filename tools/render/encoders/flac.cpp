// FLAC through libFLAC's stream encoder: 16-bit stereo at the default compression level (5),
// the tags as a Vorbis comment block. On a regular file libFLAC rewrites its STREAMINFO block at
// the end (the MD5 of the samples); the sample count is set before the first frame, so a pipe
// gets it too.

#include "tools/render/encoders/encoders.h"

#ifdef TICKPLAY_HAVE_FLAC
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <vector>

namespace tickplay::render {
namespace {

// Part of the encoder's fixed setup, applied in begin() before the stream starts.
constexpr uint32_t kCompressionLevel = 5;  // libFLAC's and flac's default
constexpr uint32_t kBitsPerSample = 16;

// libFLAC does not know the sink: it calls the static callbacks below with `this`, and position_
// turns its view of a seekable file into the sink's write() or rewrite(). The sink is borrowed, so
// it must outlive the encoding; library() does not touch it.
class FlacEncoder : public Encoder {
public:
    explicit FlacEncoder(ByteSink* sink) : sink_(sink) {}
    ~FlacEncoder() override {
        // The encoder goes first because it holds pointers to comments_, which remains ours to
        // free. The null tests cover an object whose begin() was not called or stopped early.
        if (encoder_ != nullptr) FLAC__stream_encoder_delete(encoder_);
        if (comments_ != nullptr) FLAC__metadata_object_delete(comments_);
    }
    FlacEncoder(const FlacEncoder&) = delete;
    FlacEncoder& operator=(const FlacEncoder&) = delete;

    Error begin(const StreamInfo& stream, const Tags& tags) override {
        encoder_ = FLAC__stream_encoder_new();
        comments_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        // One allocation can fail without the other; the destructor frees whichever succeeded.
        if (encoder_ == nullptr || comments_ == nullptr) return Error{"out of memory"};
        for (const TagField& field : tagFields(tags, library(), GainTags::ReplayGain)) {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            // The first call allocates the entry's text. Appending with copy set to false hands
            // that memory to comments_, so an appended entry must not be freed here.
            if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, field.name.c_str(),
                                                                                field.value.c_str()) ||
                !FLAC__metadata_object_vorbiscomment_append_comment(comments_, entry, false)) {
                return Error{"cannot make the FLAC tags"};
            }
        }
        FLAC__StreamMetadata* metadata[] = {comments_};
        // libFLAC accepts these settings only before the stream is initialised. Its sample total
        // is counted per channel, so frames go in undoubled: ten seconds at 44100 Hz is 441000,
        // not 882000.
        bool set = FLAC__stream_encoder_set_channels(encoder_, 2) &&
                   FLAC__stream_encoder_set_bits_per_sample(encoder_, kBitsPerSample) &&
                   FLAC__stream_encoder_set_sample_rate(encoder_, stream.rate) &&
                   FLAC__stream_encoder_set_compression_level(encoder_, kCompressionLevel) &&
                   FLAC__stream_encoder_set_total_samples_estimate(encoder_, stream.frames) &&
                   FLAC__stream_encoder_set_metadata(encoder_, metadata, 1);
        if (!set) return Error{"cannot set up the FLAC encoder"};
        // Seek and tell are given or withheld together, since libFLAC refuses a seek callback
        // without a tell callback. With neither, it does not go back to its header.
        const bool seekable = sink_->canRewrite();
        const FLAC__StreamEncoderInitStatus status = FLAC__stream_encoder_init_stream(
            encoder_, writeBytes, seekable ? seekTo : nullptr, seekable ? tellPosition : nullptr, nullptr, this);
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            return Error{std::string("cannot start the FLAC encoder: ") + FLAC__StreamEncoderInitStatusString[status]};
        }
        return takeError();
    }

    Error write(const Samples& samples) override {
        // libFLAC takes each sample in a 32-bit integer, whatever the bit depth. The buffer holds
        // both channels, but the call below counts frames: 1024 frames fill 2048 entries and are
        // passed as 1024.
        wide_.resize(samples.frames * 2);
        for (size_t i = 0; i < wide_.size(); ++i) {
            wide_[i] = samples.pcm != nullptr ? samples.pcm[i] : sampleToInt16(samples.real[i], &clipped_);
        }
        const bool ok =
            FLAC__stream_encoder_process_interleaved(encoder_, wide_.data(), static_cast<uint32_t>(samples.frames));
        // The sink's own error is asked for first, because it says more than libFLAC's state,
        // which would report only that a callback failed.
        if (Error error = takeError()) return error;
        if (!ok) return Error{std::string("FLAC: ") + FLAC__stream_encoder_get_resolved_state_string(encoder_)};
        return {};
    }

    Error finish() override {
        // This encodes the last, possibly partial block and then, on a seekable sink, goes back to
        // the header, so the sink can still fail here.
        const bool ok = FLAC__stream_encoder_finish(encoder_);
        if (Error error = takeError()) return error;
        if (!ok) return Error{"FLAC: cannot finish the stream"};
        return {};
    }

    std::string library() const override { return std::string("libFLAC ") + FLAC__VERSION_STRING; }

private:
    static FLAC__StreamEncoderWriteStatus writeBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                     size_t bytes, uint32_t, uint32_t, void* data) {
        auto* self = static_cast<FlacEncoder*>(data);
        // Bytes at the end are appended; anywhere else they replace old ones. With 50000 bytes
        // written and a seek to 26, 16 bytes go to rewrite(26) and position_ becomes 42, while
        // written() stays 50000.
        Error error = self->position_ == self->sink_->written() ? self->sink_->write(buffer, bytes)
                                                                : self->sink_->rewrite(self->position_, buffer, bytes);
        self->position_ += bytes;
        if (error) {
            if (!self->error_) self->error_ = error;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

    // Only the position moves; the sink is not touched until the next write. An offset equal to
    // written() is allowed and means appending again, while one beyond it would leave a gap.
    static FLAC__StreamEncoderSeekStatus seekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
        auto* self = static_cast<FlacEncoder*>(data);
        if (offset > self->sink_->written()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        self->position_ = offset;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamEncoderTellStatus tellPosition(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
        *offset = static_cast<FlacEncoder*>(data)->position_;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    // Hands over the stored failure and clears it, so one sink error is reported by one call.
    Error takeError() {
        Error error = error_;
        error_ = {};
        return error;
    }

    ByteSink* sink_;
    FLAC__StreamEncoder* encoder_ = nullptr;
    FLAC__StreamMetadata* comments_ = nullptr;
    uint64_t position_ = 0;  // where libFLAC's next bytes go: the end, or a place it went back to
    Error error_;            // the sink's first failure, seen by the call that made libFLAC write
    uint64_t clipped_ = 0;
    std::vector<FLAC__int32> wide_;
};

}  // namespace

std::unique_ptr<Encoder> makeFlacEncoder(ByteSink* sink) { return std::make_unique<FlacEncoder>(sink); }

}  // namespace tickplay::render

#else

namespace tickplay::render {
std::unique_ptr<Encoder> makeFlacEncoder(ByteSink*) { return nullptr; }
}  // namespace tickplay::render

#endif
