/*
 * Builds the header in memory by appending tags and little-endian numbers in file order through a
 * small writer that tracks its position. The fields add up to exactly the array's size, so adding
 * one means changing the size constants too.
 */
#include "tools/render/wav_header.h"

#include <cstddef>

namespace tickplay {

namespace {
constexpr uint32_t kFormatChunkBytes = 16;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kChannels = 2;
constexpr uint32_t kFramesPerSecond = 44100;
constexpr uint16_t kBytesPerFrame = 4;
constexpr uint16_t kBitsPerSample = 16;

class HeaderWriter {
public:
    explicit HeaderWriter(std::array<uint8_t, kWavHeaderBytes>& out) : out_(out) {}
    // The array type admits only four-letter literals; their terminating zero is not written.
    void tag(const char (&text)[5]) {
        for (int i = 0; i < 4; ++i) out_[at_++] = static_cast<uint8_t>(text[i]);
    }
    // Low byte first, whatever the machine's own order: 0x1234 is written as 34 12.
    void u16(uint16_t v) {
        out_[at_++] = static_cast<uint8_t>(v & 0xFF);
        out_[at_++] = static_cast<uint8_t>(v >> 8);
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v & 0xFFFF));
        u16(static_cast<uint16_t>(v >> 16));
    }

private:
    std::array<uint8_t, kWavHeaderBytes>& out_;
    std::size_t at_ = 0;
};
}  // namespace

std::array<uint8_t, kWavHeaderBytes> wavHeader(uint32_t dataBytes) {
    std::array<uint8_t, kWavHeaderBytes> header{};
    HeaderWriter w(header);
    w.tag("RIFF");
    // The sum wraps if dataBytes exceeds kWavMaxDataBytes, so callers must stay within it.
    w.u32(dataBytes + kWavRiffOverhead);
    w.tag("WAVE");
    w.tag("fmt ");
    w.u32(kFormatChunkBytes);
    w.u16(kFormatPcm);
    w.u16(kChannels);
    w.u32(kFramesPerSecond);
    w.u32(kFramesPerSecond * kBytesPerFrame);
    w.u16(kBytesPerFrame);
    w.u16(kBitsPerSample);
    w.tag("data");
    w.u32(dataBytes);
    return header;
}

}  // namespace tickplay
