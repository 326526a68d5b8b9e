#pragma once
// A song packed into a copy of the player by tickplay-pack, so that a tune can be handed out as
// a player without a compiler. The layout is shared by tickplay-pack, which writes it, and the
// player, which reads it at start-up (player/carried_song.h).
//
// A packed copy is the player's executable, unchanged but for one byte (its pack state, below),
// followed by the module image, the two-line banner, and a trailer of kPackTrailerBytes at the
// very end of the file (all numbers little-endian):
//
//   offset  size  field
//    0      8     programBytes: bytes of the executable in front of the image
//    8      4     imageBytes:   bytes of the module image, 1..kMaxPackedImageBytes
//   12      4     bannerBytes:  bytes of the banner, 2..kMaxPackedBannerBytes
//   16      4     checksum:     CRC-32 (the zlib/PNG one) of the image followed by the banner
//   20      4     format:       kPackFormat
//   24      8     kPackMagic
//
// The pack state is the byte after kPackStateTag in the player's constant data: kStateBuiltIn in
// a player as built, kStatePacked in a packed copy. A player reads its own executable only when
// the state says it was packed, so an ordinary player's start-up does no extra work, and a packed
// copy whose trailer was cut off is refused instead of playing the song built into it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/limits.h"
#include "io/error.h"

namespace tickplay {

// The text tickplay-pack looks for in a player; the pack state byte follows it. A change of the
// layout above changes the format number in it, so a tickplay-pack and a player only work
// together when they agree on the layout.
#define TICKPLAY_PACK_STATE_TAG "tickplay pack state, format 1:"
constexpr std::string_view kPackStateTag = TICKPLAY_PACK_STATE_TAG;
constexpr char kStateBuiltIn = 'b';  // the player carries the song built into it
constexpr char kStatePacked = 'p';   // the player carries the song after its executable

constexpr uint32_t kPackFormat = 1;
constexpr size_t kPackTrailerBytes = 32;
constexpr char kPackMagic[8] = {'T', 'I', 'C', 'K', 'P', 'A', 'C', 'K'};
constexpr uint32_t kMaxPackedImageBytes = kMaxImageBytes;  // far beyond any image the format can describe
constexpr uint32_t kMaxPackedBannerBytes = 1024;           // two lines of a console banner, with room to spare

struct PackTrailer {
    uint64_t programBytes;  // bytes of the executable before the image
    uint32_t imageBytes;    // bytes of the module image, 1..kMaxPackedImageBytes
    uint32_t bannerBytes;   // bytes of the banner, 2..kMaxPackedBannerBytes
    uint32_t checksum;      // CRC-32 of the image followed by the banner
    uint32_t format;        // kPackFormat
};

// CRC-32 (reflected polynomial 0xEDB88320, initial and final value 0xFFFFFFFF) of `size` bytes,
// continuing from `crc` (0 to start).
uint32_t packChecksum(const uint8_t* data, size_t size, uint32_t crc = 0);
// The trailer's checksum: of the image followed by the banner.
uint32_t packedSongChecksum(const uint8_t* image, size_t imageBytes, std::string_view banner);

void encodePackTrailer(const PackTrailer& trailer, uint8_t out[kPackTrailerBytes]);
// True when the bytes end with kPackMagic: there is a trailer to decode.
bool hasPackMagic(const uint8_t bytes[kPackTrailerBytes]);
// Decodes a trailer found at the end of a file of `fileBytes` bytes and checks that its fields
// fit the format and the file. An error saying what is wrong with it.
Error decodePackTrailer(const uint8_t bytes[kPackTrailerBytes], uint64_t fileBytes, PackTrailer* trailer);

// No error when `banner` is one the player can print in place of its own: exactly two lines,
// each ended by a line break, no NUL, at most kMaxPackedBannerBytes bytes; otherwise what is wrong.
Error checkPackedBanner(std::string_view banner);

}  // namespace tickplay
