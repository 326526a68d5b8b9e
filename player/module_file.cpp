#include "player/module_file.h"

#include "module/subsong.h"
#include "platform/file.h"

namespace tickplay {
namespace {

bool hasMagic(const uint8_t* bytes, size_t size) {
    return size >= 3 && bytes[0] == 'H' && bytes[1] == 'V' && bytes[2] == 'L';
}

// A file far larger than any image is refused as what it surely is not.
bool imageRead(const platform::ReadResult& read, std::string* error) {
    if (read.failure == platform::ReadFailure::TooLarge) {
        *error = "not a module image (larger than 1 MiB)";
    } else if (!read.ok()) {
        *error = read.reason;
    }
    return read.ok();
}

}  // namespace

bool readModuleFile(const std::string& path, std::vector<uint8_t>* image, std::string* error) {
    return imageRead(platform::readWholeFile(path.c_str(), kMaxImageBytes, image), error);
}

bool readModuleFromStandardInput(std::vector<uint8_t>* image, std::string* error) {
    return imageRead(platform::readStandardInput(kMaxImageBytes, image), error);
}

bool looksLikeModule(const std::string& path) {
    // Only a regular file can be a module here: a pipe or a device named as the WAV must not
    // be opened for reading (a pipe with no writer would hold the open for ever).
    if (platform::pathKind(path.c_str()) != platform::PathKind::RegularFile) return false;
    std::vector<uint8_t> start;
    return platform::readFileStart(path.c_str(), 3, &start).ok() && hasMagic(start.data(), start.size());
}

SongPtr startSong(const std::vector<uint8_t>& image, uint32_t subsong, std::string* error) {
    // The loader leaves the magic untested; a file without it is surely no module image, and
    // rejecting it here keeps a stray file from being read as one.
    if (!hasMagic(image.data(), image.size())) {
        *error = "not a module image (no HVL magic)";
        return nullptr;
    }
    LoadError why = LoadError::None;
    SongPtr song(loadSong(image, kOutputRate, &why));
    if (!song) {
        *error = loadErrorText(why);
        return nullptr;
    }
    if (subsong != 0 && startSubsong(song.get(), subsong) == 0) {
        const unsigned last = song->subsongCount;
        *error = "no subsong " + std::to_string(subsong) +
                 (last == 0 ? std::string(" (the song has only subsong 0)")
                            : " (the song has subsongs 0 to " + std::to_string(last) + ")");
        return nullptr;
    }
    return song;
}

}  // namespace tickplay
