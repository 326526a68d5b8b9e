/*
 * Serialises a 44-byte stereo PCM header field by field. The helpers write byte by byte and hand
 * back the next position, so the order of calls in writeWavHeader is the file layout, independent
 * of host byte order and struct padding.
 */
#include "io/wav_header.h"

#include <cstring>

#include "engine/module/song.h"

namespace tickplay {
namespace {

constexpr uint32_t kFormatChunkBytes = 16;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBytesPerFrame = 4;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint32_t kBytesPerSecond = kOutputRate * kBytesPerFrame;  // 176400

// The array type admits only four-character literals; their terminating zero is not copied.
uint8_t* writeTag(uint8_t* at, const char (&tag)[5]) {
    std::memcpy(at, tag, 4);
    return at + 4;
}

// Little-endian fields; each returns the position after the field.
uint8_t* writeU16(uint8_t* at, uint16_t value) {
    *at++ = static_cast<uint8_t>(value);
    *at++ = static_cast<uint8_t>(value >> 8);
    return at;
}

uint8_t* writeU32(uint8_t* at, uint32_t value) {
    for (int byte = 0; byte < 4; ++byte) *at++ = static_cast<uint8_t>(value >> (8 * byte));
    return at;
}

}  // namespace

void writeWavHeader(uint8_t header[kWavHeaderBytes], uint32_t dataBytes) {
    uint8_t* at = writeTag(header, "RIFF");
    // One block of 882 frames has 3528 data bytes and gives 3564 here. Beyond kWavMaxBlocks blocks
    // the 32-bit sum would wrap.
    at = writeU32(at, dataBytes + kRiffSizeBeyondData);
    at = writeTag(at, "WAVE");
    at = writeTag(at, "fmt ");
    at = writeU32(at, kFormatChunkBytes);
    at = writeU16(at, kFormatPcm);
    at = writeU16(at, kChannels);
    at = writeU32(at, kOutputRate);
    at = writeU32(at, kBytesPerSecond);
    at = writeU16(at, kBytesPerFrame);
    at = writeU16(at, kBitsPerSample);
    at = writeTag(at, "data");
    writeU32(at, dataBytes);
}

}  // namespace tickplay
