// MP3 through LAME: VBR at LAME's -V 2 by default, or ABR around the bitrate asked. The tags are
// an ID3v2.4 tag written here (UTF-8 text frames, the ReplayGain values as TXXX frames); on a
// regular file the first frame becomes LAME's info frame at the end (the length, the encoder's
// delay and padding for gapless players).

#include "tools/render/encoders/encoders.h"

#ifdef TICKPLAY_HAVE_MP3
#include <lame/lame.h>

#include <vector>

namespace tickplay::render {
namespace {

constexpr int kDefaultVbrQuality = 2;  // LAME's -V 2, about 190 kbit/s
constexpr uint32_t kId3HeaderBytes = 10;
constexpr uint8_t kId3Utf8 = 3;                 // ID3v2.4 text encoding: UTF-8
constexpr uint32_t kSynchsafeMax = 0x0FFFFFFF;  // 28 bits, seven to a byte

// The MP3 sample rates LAME encodes without resampling.
constexpr uint32_t kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

void putSynchsafe(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + size_t(i)] = static_cast<uint8_t>((value >> (7 * (3 - i))) & 0x7F);
}

// One ID3v2.4 frame: its id, a synchsafe size, no flags, the body.
void addFrame(std::vector<uint8_t>* tag, const char* id, const std::vector<uint8_t>& body) {
    const size_t at = tag->size();
    tag->insert(tag->end(), id, id + 4);
    tag->resize(at + kId3HeaderBytes);
    putSynchsafe(tag, at + 4, static_cast<uint32_t>(body.size()));
    tag->insert(tag->end(), body.begin(), body.end());
}

std::vector<uint8_t> textBody(const std::string& description, const std::string& value, bool described) {
    std::string text(1, static_cast<char>(kId3Utf8));
    if (described) text += description + std::string(1, '\0');
    text += value;
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The ID3v2.4 tag of the fields: TIT2, TSSE, COMM, TOFN where ID3 has a frame, TXXX for the rest.
std::vector<uint8_t> id3Tag(const std::vector<TagField>& fields) {
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    for (const TagField& field : fields) {
        if (field.name == "TITLE") {
            addFrame(&tag, "TIT2", textBody("", field.value, false));
        } else if (field.name == "ENCODER") {
            addFrame(&tag, "TSSE", textBody("", field.value, false));
        } else if (field.name == "COMMENT") {
            std::vector<uint8_t> body = {kId3Utf8, 'e', 'n', 'g', 0};
            body.insert(body.end(), field.value.begin(), field.value.end());
            addFrame(&tag, "COMM", body);
        } else {
            if (field.name == "TICKPLAY_MODULE") addFrame(&tag, "TOFN", textBody("", field.value, false));
            addFrame(&tag, "TXXX", textBody(field.name, field.value, true));
        }
    }
    const size_t size = tag.size() - kId3HeaderBytes;
    putSynchsafe(&tag, 6, static_cast<uint32_t>(size > kSynchsafeMax ? kSynchsafeMax : size));
    return tag;
}

class Mp3Encoder : public Encoder {
public:
    Mp3Encoder(const EncoderSettings& settings, ByteSink* sink) : kbps_(settings.bitrateKbps), sink_(sink) {}
    ~Mp3Encoder() override {
        if (lame_ != nullptr) lame_close(lame_);
    }
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    Error begin(const StreamInfo& stream, const Tags& tags) override {
        bool rateOk = false;
        for (uint32_t rate : kMp3Rates) rateOk = rateOk || rate == stream.rate;
        if (!rateOk) return Error{"MP3 has no rate of " + std::to_string(stream.rate) + " Hz"};
        lame_ = lame_init();
        if (lame_ == nullptr) return Error{"out of memory"};
        const auto rate = static_cast<int>(stream.rate);
        lame_set_in_samplerate(lame_, rate);
        lame_set_out_samplerate(lame_, rate);
        lame_set_num_channels(lame_, 2);
        lame_set_write_id3tag_automatic(lame_, 0);
        infoFrame_ = sink_->canRewrite();
        lame_set_bWriteVbrTag(lame_, infoFrame_ ? 1 : 0);
        if (kbps_ == 0) {
            lame_set_VBR(lame_, vbr_default);
            lame_set_VBR_quality(lame_, kDefaultVbrQuality);
        } else {
            lame_set_VBR(lame_, vbr_abr);
            lame_set_VBR_mean_bitrate_kbps(lame_, static_cast<int>(kbps_));
        }
        if (lame_init_params(lame_) < 0) return Error{"cannot start the MP3 encoder"};
        const std::vector<uint8_t> tag = id3Tag(tagFields(tags, library(), GainTags::ReplayGain));
        audioStart_ = tag.size();
        return sink_->write(tag.data(), tag.size());
    }

    Error write(const Samples& samples) override {
        const int frames = static_cast<int>(samples.frames);
        out_.resize(samples.frames * 5 / 4 + 7200);
        const int size = static_cast<int>(out_.size());
        const int made =
            samples.real != nullptr
                ? lame_encode_buffer_interleaved_ieee_float(lame_, samples.real, frames, out_.data(), size)
                : lame_encode_buffer_interleaved(lame_, const_cast<short*>(samples.pcm), frames, out_.data(), size);
        if (made < 0) return Error{"MP3: the encoder failed (" + std::to_string(made) + ")"};
        return sink_->write(out_.data(), static_cast<size_t>(made));
    }

    Error finish() override {
        out_.resize(7200);
        const int made = lame_encode_flush(lame_, out_.data(), static_cast<int>(out_.size()));
        if (made < 0) return Error{"MP3: the encoder failed (" + std::to_string(made) + ")"};
        if (Error error = sink_->write(out_.data(), static_cast<size_t>(made))) return error;
        if (!infoFrame_) return {};
        unsigned char frame[2880];
        const size_t size = lame_get_lametag_frame(lame_, frame, sizeof frame);
        if (size == 0 || size > sizeof frame) return {};
        return sink_->rewrite(audioStart_, frame, size);
    }

    std::string library() const override { return std::string("LAME ") + get_lame_version(); }

private:
    uint32_t kbps_;
    ByteSink* sink_;
    lame_global_flags* lame_ = nullptr;
    bool infoFrame_ = false;   // the first frame is LAME's info frame, rewritten at the end
    uint64_t audioStart_ = 0;  // bytes of the ID3 tag before the first frame
    std::vector<unsigned char> out_;
};

}  // namespace

std::unique_ptr<Encoder> makeMp3Encoder(const EncoderSettings& settings, ByteSink* sink) {
    return std::make_unique<Mp3Encoder>(settings, sink);
}

}  // namespace tickplay::render

#else

namespace tickplay::render {
std::unique_ptr<Encoder> makeMp3Encoder(const EncoderSettings&, ByteSink*) { return nullptr; }
}  // namespace tickplay::render

#endif
