#include "io/own_executable.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "io/windows_text.h"

namespace tickplay::io {

namespace {
constexpr DWORD kLongestPath = 32768;     // UTF-16 units in the longest path Windows accepts
constexpr unsigned kMaxChunk = 1u << 30;  // _read takes an unsigned count
}  // namespace

std::string ownExecutablePath() {
    // GetModuleFileNameW cuts a name that does not fit and says so only by filling the buffer.
    for (DWORD units = MAX_PATH; units <= kLongestPath; units *= 2) {
        std::vector<wchar_t> path(units);
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), units);
        if (length == 0) return {};
        if (length < units) return utf8Text(path.data());
    }
    return {};
}

FileHandle openOwnExecutable() {
    const std::string path = ownExecutablePath();
    if (path.empty()) {
        errno = ENOENT;
        return kNoFile;
    }
    return openForReading(path.c_str());
}

bool fileSize(FileHandle file, uint64_t* size) {
    const long long length = _filelengthi64(file);
    if (length < 0) return false;
    *size = uint64_t(length);
    return true;
}

bool readFileAt(FileHandle file, uint64_t offset, void* data, size_t size) {
    if (_lseeki64(file, static_cast<long long>(offset), SEEK_SET) < 0) return false;
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const unsigned chunk = size < kMaxChunk ? unsigned(size) : kMaxChunk;
        const int got = _read(file, at, chunk);
        if (got < 0) return false;
        if (got == 0) {
            errno = ENODATA;
            return false;
        }
        at += got;
        size -= size_t(got);
    }
    return true;
}

}  // namespace tickplay::io
