#pragma once
// A module image named on the command line, read and started the same way by tickplay and
// tickplay-render: the file is read whole (at most kMaxImageBytes, 1 MiB, far beyond any image the
// format can describe), must begin with the magic "HVL", and is parsed by the loader.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/module/song.h"
#include "io/error.h"

namespace tickplay {

// Reads the whole file; an error if it cannot be read or is larger than 1 MiB. A named pipe
// waits for its writer and its data until `stop` is raised (then an error, and *stop says why).
Error readModuleFile(const std::string& path, std::vector<uint8_t>* image, const std::atomic<bool>* stop = nullptr);
// The same for an image on standard input (tickplay-render's MODULE "-").
Error readModuleFromStandardInput(std::vector<uint8_t>* image);

// True when `path` names a file that can be read and whose first three bytes are "HVL".
bool looksLikeModule(const std::string& path);

// A Song at the start of subsong `subsong` (0: where loading leaves it) in *song, or an error: no
// magic, the loader's reason, or no such subsong (naming the ones there are).
Error startSong(const std::vector<uint8_t>& image, uint32_t subsong, SongPtr* song);

// Channel masks of --mute and --solo, bit n-1 for channel n. The channels the mixer is to
// silence: those muted, and with a solo every one not soloed.
uint32_t silencedChannels(uint32_t muted, uint32_t soloed, unsigned channelCount);
// A channel named by --mute or --solo that the song does not have is a bad value, known only
// once the song is loaded: the message naming it, or no error.
Error checkNamedChannels(uint32_t named, unsigned channelCount);
// A channel named by both --mute and --solo stays silent, which the user is told: the warning
// ("channel 1 is both muted and soloed: --mute wins, it stays silent"), or empty.
std::string mutedAndSoloed(uint32_t muted, uint32_t soloed);

}  // namespace tickplay
