// The layout of a packed song: checksum, trailer and banner rules (player/packed_song.h).

#include "cli/packed_song.h"

#include <algorithm>
#include <array>

namespace tickplay {
namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320;  // CRC-32, bit-reversed

// Entry n is what eight single-bit steps make of byte n, so packChecksum can take a whole byte per
// lookup. For n = 0x80, seven plain shifts bring the set bit down to 1 and the eighth step XORs
// the polynomial into 0, giving 0xEDB88320.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? kCrcPolynomial ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// Shifting instead of copying memory keeps the stored order the same on every host: 0x01020304
// becomes 04 03 02 01.
void putU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* at) {
    // Each byte is widened to uint32_t before its shift; as a promoted int, a top byte of 0x80 or
    // more would not fit after << 24.
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

}  // namespace

uint32_t packChecksum(const uint8_t* data, size_t size, uint32_t crc) {
    // Undoes the final inversion of an earlier call, so chained calls give the same result as one
    // call over the joined bytes. A crc of 0 becomes the initial value 0xFFFFFFFF.
    uint32_t c = ~crc;
    for (size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t packedSongChecksum(const uint8_t* image, size_t imageBytes, std::string_view banner) {
    return packChecksum(reinterpret_cast<const uint8_t*>(banner.data()), banner.size(),
                        packChecksum(image, imageBytes));
}

void encodePackTrailer(const PackTrailer& trailer, uint8_t out[kPackTrailerBytes]) {
    putU32(out + 0, static_cast<uint32_t>(trailer.programBytes));
    putU32(out + 4, static_cast<uint32_t>(trailer.programBytes >> 32));
    putU32(out + 8, trailer.imageBytes);
    putU32(out + 12, trailer.bannerBytes);
    putU32(out + 16, trailer.checksum);
    putU32(out + 20, trailer.format);
    std::copy(std::begin(kPackMagic), std::end(kPackMagic), out + 24);
}

bool hasPackMagic(const uint8_t bytes[kPackTrailerBytes]) {
    return std::equal(std::begin(kPackMagic), std::end(kPackMagic), bytes + 24);
}

// Without the magic, *trailer is left untouched; after any later error it holds the rejected
// values. The checksum is only decoded here: comparing it with packedSongChecksum is up to the
// caller, who has the image and banner.
Error decodePackTrailer(const uint8_t bytes[kPackTrailerBytes], uint64_t fileBytes, PackTrailer* trailer) {
    if (!hasPackMagic(bytes)) return Error{"the packed song is missing from the end of the program file"};
    trailer->programBytes = uint64_t{getU32(bytes)} | uint64_t{getU32(bytes + 4)} << 32;
    trailer->imageBytes = getU32(bytes + 8);
    trailer->bannerBytes = getU32(bytes + 12);
    trailer->checksum = getU32(bytes + 16);
    trailer->format = getU32(bytes + 20);
    if (trailer->format != kPackFormat) return Error{"the packed song is in a format this player does not read"};
    if (trailer->imageBytes == 0 || trailer->imageBytes > kMaxPackedImageBytes)
        return Error{"the packed song's image length is out of range"};
    if (trailer->bannerBytes < 2 || trailer->bannerBytes > kMaxPackedBannerBytes)
        return Error{"the packed song's banner length is out of range"};
    // Every field is bounded, so the sum cannot wrap.
    const uint64_t payload = uint64_t{trailer->imageBytes} + trailer->bannerBytes + kPackTrailerBytes;
    // The first test keeps the subtraction from wrapping below zero. With an image of 1000 bytes
    // and a banner of 40, the payload is 1072, so a file of 501072 bytes needs programBytes to be
    // 500000.
    if (fileBytes < payload || trailer->programBytes != fileBytes - payload)
        return Error{"the program file is not as long as its packed song says (cut short or added to)"};
    return {};
}

Error checkPackedBanner(std::string_view banner) {
    if (banner.size() > kMaxPackedBannerBytes) return Error{"the banner is longer than 1024 bytes"};
    if (banner.find('\0') != std::string_view::npos) return Error{"the banner holds a NUL byte"};
    // The count runs first: two breaks mean the banner is not empty, so back() is valid. "a\nb\nc"
    // also has two breaks but fails on its last character.
    if (std::count(banner.begin(), banner.end(), '\n') != 2 || banner.back() != '\n')
        return Error{"the banner must hold exactly two lines"};
    return {};
}

}  // namespace tickplay
