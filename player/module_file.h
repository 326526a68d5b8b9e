#pragma once
// A module image named on the command line, read and started the same way by tickplay and
// tickplay-render: the file is read whole (at most kMaxImageBytes, 1 MiB, far beyond any image the
// format can describe), must begin with the magic "HVL", and is parsed by the loader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module/song.h"

namespace tickplay {

// Reads the whole file; false with the reason if it cannot be read or is larger than 1 MiB.
bool readModuleFile(const std::string& path, std::vector<uint8_t>* image, std::string* error);
// The same for an image on standard input (tickplay-render's MODULE "-").
bool readModuleFromStandardInput(std::vector<uint8_t>* image, std::string* error);

// True when `path` names a file that can be read and whose first three bytes are "HVL".
bool looksLikeModule(const std::string& path);

// A Song at the start of subsong `subsong` (0: where loading leaves it), or null with the reason:
// no magic, the loader's reason, or no such subsong (naming the ones there are).
SongPtr startSong(const std::vector<uint8_t>& image, uint32_t subsong, std::string* error);

}  // namespace tickplay
