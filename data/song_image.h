#pragma once
// The carried song: a module image built into the program as constant data, and its banner.
// The bytes are generated at build time from the image file (data/CMakeLists.txt picks it).

#include <cstdint>

namespace tickplay {

extern const uint8_t kSongImage[];       // the module image, magic "HVL"
extern const uint32_t kSongImageLength;  // bytes in kSongImage
extern const char kSongBanner[];  // two lines, each ended by a line break: tune and composer, year and rights holder

}  // namespace tickplay
