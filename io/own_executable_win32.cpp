#include "io/own_executable.h"

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "io/windows_text.h"

namespace tickplay::io {

namespace {
constexpr DWORD kLongestPath = 32768;  // UTF-16 units in the longest path Windows accepts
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

}  // namespace tickplay::io
