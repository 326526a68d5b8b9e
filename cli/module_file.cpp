#include "cli/module_file.h"

#include <utility>

#include "engine/module/subsong.h"
#include "io/file.h"

namespace tickplay {
namespace {

// A file far larger than any image is refused as what it surely is not.
Error imageRead(const io::ReadResult& read) {
    if (read.failure == io::ReadFailure::TooLarge) return Error{"not a module image (larger than 1 MiB)"};
    if (!read.ok()) return read.error;
    return {};
}

}  // namespace

Error readModuleFile(const std::string& path, std::vector<uint8_t>* image, const std::atomic<bool>* stop) {
    return imageRead(io::readWholeFile(path.c_str(), kMaxImageBytes, image, stop));
}

Error readModuleFromStandardInput(std::vector<uint8_t>* image) {
    return imageRead(io::readStandardInput(kMaxImageBytes, image));
}

bool looksLikeModule(const std::string& path) {
    // Only a regular file can be a module here: a pipe or a device named as the WAV must not
    // be opened for reading (a pipe with no writer would hold the open for ever).
    if (io::pathKind(path.c_str()) != io::PathKind::RegularFile) return false;
    std::vector<uint8_t> start;
    return io::readFileStart(path.c_str(), 3, &start).ok() && hasModuleMagic(start);
}

uint32_t silencedChannels(uint32_t muted, uint32_t soloed, unsigned channelCount) {
    const uint32_t all = (uint32_t{1} << channelCount) - 1;
    uint32_t silenced = muted;
    if (soloed != 0) silenced |= all & ~soloed;
    return silenced & all;
}

Error checkNamedChannels(uint32_t named, unsigned channelCount) {
    for (unsigned n = channelCount + 1; n <= kMaxChannels; ++n) {
        if ((named >> (n - 1) & 1) != 0)
            return Error{"channel " + std::to_string(n) + " of --mute or --solo: the song has " +
                         std::to_string(channelCount) + " channels"};
    }
    return {};
}

std::string mutedAndSoloed(uint32_t muted, uint32_t soloed) {
    const uint32_t both = muted & soloed;
    if (both == 0) return {};
    std::string list;
    for (unsigned n = 1; n <= kMaxChannels; ++n) {
        if ((both >> (n - 1) & 1) == 0) continue;
        if (!list.empty()) list += ',';
        list += std::to_string(n);
    }
    const bool several = (both & (both - 1)) != 0;
    std::string text = several ? "channels " : "channel ";
    text += list;
    text += several ? " are both muted and soloed: --mute wins, they stay silent"
                    : " is both muted and soloed: --mute wins, it stays silent";
    return text;
}

Error startSong(const std::vector<uint8_t>& image, uint32_t subsong, SongPtr* started) {
    // Rejecting a file without the magic keeps a stray file from being read as a module.
    if (!hasModuleMagic(image)) return Error{kNoModuleMagicText};
    LoadError why = LoadError::None;
    SongPtr song(loadSong(image, kOutputRate, &why));
    if (!song) return Error{loadErrorText(why)};
    if (subsong != 0 && startSubsong(song.get(), subsong) == 0) {
        const unsigned last = song->subsongCount;
        return Error{"no subsong " + std::to_string(subsong) +
                     (last == 0 ? std::string(" (the song has only subsong 0)")
                                : " (the song has subsongs 0 to " + std::to_string(last) + ")")};
    }
    *started = std::move(song);
    return {};
}

}  // namespace tickplay
