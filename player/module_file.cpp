#include "player/module_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "module/subsong.h"
#ifdef _WIN32
#include <io.h>

#include "platform/windows_text.h"
#else
#include <unistd.h>
#endif

namespace tickplay {
namespace {

int openForReading(const std::string& path) {
#ifdef _WIN32
    return _wopen(platform::wideText(path.c_str()).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

bool hasMagic(const uint8_t* bytes, size_t size) {
    return size >= 3 && bytes[0] == 'H' && bytes[1] == 'V' && bytes[2] == 'L';
}

}  // namespace

bool readModuleFile(const std::string& path, std::vector<uint8_t>* image, std::string* error) {
    const int fd = openForReading(path);
    if (fd < 0) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    image->clear();
    uint8_t chunk[16384];
    for (;;) {
        const auto n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = std::string("cannot read: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        image->insert(image->end(), chunk, chunk + n);
        if (image->size() > kMaxImageBytes) {
            *error = "not a module image (larger than 1 MiB)";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool looksLikeModule(const std::string& path) {
    // Only a regular file can be a module here: a pipe or a device named as the WAV must not
    // be opened for reading (a pipe with no writer would hold the open for ever).
#ifdef _WIN32
    struct _stat64 info;
    if (_wstat64(platform::wideText(path.c_str()).c_str(), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return false;
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
#endif
    const int fd = openForReading(path);
    if (fd < 0) return false;
    uint8_t start[3];
    size_t got = 0;
    while (got < sizeof start) {
        const auto n = ::read(fd, start + got, static_cast<unsigned>(sizeof start - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return hasMagic(start, got);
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
