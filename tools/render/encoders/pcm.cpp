// WAV and raw PCM: the 16-bit samples as they are, after a 44-byte RIFF/WAVE header for WAV.
// At 44100 Hz the header is the player's capture's, byte for byte (io/wav_header.h).

#include <bit>
#include <vector>

#include "tools/render/encoders/encoders.h"

namespace tickplay::render {
namespace {

constexpr uint32_t kHeaderBytes = 44;
// The RIFF size leaves out its own tag and size field, 8 bytes, so it is the data plus 44 - 8 =
// 36.
constexpr uint32_t kRiffSizeBeyondData = 36;
constexpr uint32_t kBytesPerFrame = 4;  // two 16-bit samples
constexpr uint16_t kPcmFormatTag = 1;

// Lowest byte first on any host: 44100, which is 0xAC44, is stored as 44 AC 00 00.
void putU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void putU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// The header is complete from the start, so nothing is rewritten and a pipe works as well as a
// file. This relies on StreamInfo's frame count being exact, because finish() does not correct it.
class PcmEncoder : public Encoder {
public:
    PcmEncoder(bool wavHeader, ByteSink* sink) : wavHeader_(wavHeader), sink_(sink) {}

    Error begin(const StreamInfo& stream, const Tags&) override {
        if (!wavHeader_) return {};
        const uint64_t dataBytes = stream.frames * kBytesPerFrame;
        // The RIFF size has 32 bits and must hold the data plus 36. The most that fits is
        // 1073741814 frames, about 6 hours 45 minutes at 44100 Hz.
        if (dataBytes > 0xFFFFFFFFull - kRiffSizeBeyondData) return Error{"longer than a WAV file can hold"};
        // Left uninitialised, so the tags and fields below must together cover all 44 bytes.
        uint8_t header[kHeaderBytes];
        const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
        const int tagAt[] = {0, 8, 12, 36};
        for (int t = 0; t < 4; ++t) {
            for (int i = 0; i < 4; ++i) header[tagAt[t] + i] = static_cast<uint8_t>(tags[t][i]);
        }
        putU32(header + 4, static_cast<uint32_t>(dataBytes) + kRiffSizeBeyondData);
        putU32(header + 16, 16);
        putU16(header + 20, kPcmFormatTag);
        putU16(header + 22, 2);
        putU32(header + 24, stream.rate);
        // Bytes per second: 44100 * 4 = 176400.
        putU32(header + 28, stream.rate * kBytesPerFrame);
        putU16(header + 32, kBytesPerFrame);
        putU16(header + 34, 16);
        putU32(header + 40, static_cast<uint32_t>(dataBytes));
        return sink_->write(header, sizeof header);
    }

    Error write(const Samples& samples) override {
        // The samples can go out straight from the caller's memory only if they are integers and
        // the host's byte order is the file's.
        if (std::endian::native == std::endian::little && samples.pcm != nullptr) {
            return sink_->write(samples.pcm, samples.frames * kBytesPerFrame);  // already s16le
        }
        bytes_.resize(samples.frames * kBytesPerFrame);
        for (size_t i = 0; i < samples.frames * 2; ++i) {
            const int16_t s = samples.pcm != nullptr ? samples.pcm[i] : sampleToInt16(samples.real[i], &clipped_);
            // Going through unsigned keeps the two's complement bits and makes the shift plain: -2
            // becomes 0xFFFE, stored as FE FF. Sample i takes bytes 2i and 2i + 1.
            const auto bits = static_cast<uint16_t>(s);
            bytes_[2 * i] = static_cast<uint8_t>(bits & 0xFF);
            bytes_[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
        }
        return sink_->write(bytes_.data(), bytes_.size());
    }

    Error finish() override { return {}; }
    std::string library() const override { return "PCM"; }

private:
    bool wavHeader_;
    ByteSink* sink_;
    uint64_t clipped_ = 0;  // counted by the pipeline before this; kept for the conversion's signature
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<Encoder> makePcmEncoder(bool wavHeader, ByteSink* sink) {
    return std::make_unique<PcmEncoder>(wavHeader, sink);
}

}  // namespace tickplay::render
