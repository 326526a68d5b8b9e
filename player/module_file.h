#pragma once
// A module image named on the command line, read and started the same way by tickplay and
// tickplay-render: the file is read whole (at most kMaxImageBytes, 1 MiB, far beyond any image the
// format can describe), must begin with the magic "HVL", and is parsed by the loader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module/song.h"
#include "platform/error.h"

namespace tickplay {

// Reads the whole file; an error if it cannot be read or is larger than 1 MiB.
Error readModuleFile(const std::string& path, std::vector<uint8_t>* image);
// The same for an image on standard input (tickplay-render's MODULE "-").
Error readModuleFromStandardInput(std::vector<uint8_t>* image);

// True when `path` names a file that can be read and whose first three bytes are "HVL".
bool looksLikeModule(const std::string& path);

// A Song at the start of subsong `subsong` (0: where loading leaves it) in *song, or an error: no
// magic, the loader's reason, or no such subsong (naming the ones there are).
Error startSong(const std::vector<uint8_t>& image, uint32_t subsong, SongPtr* song);

}  // namespace tickplay
