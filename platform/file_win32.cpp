#include "platform/file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tickplay::platform {
namespace {

// The last error of this layer: an errno value, or a system error code (kind System).
enum class ErrorKind { Errno, System };
ErrorKind lastKind = ErrorKind::Errno;
DWORD lastSystemError = 0;

void noteErrno() { lastKind = ErrorKind::Errno; }

void noteSystemError() {
    lastKind = ErrorKind::System;
    lastSystemError = GetLastError();
}

constexpr unsigned kMaxChunk = 1u << 30;  // _read and _write take an unsigned count

}  // namespace

FileHandle createNewFile(const char* path) {
    int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    noteErrno();
    return fd < 0 ? kNoFile : fd;
}

FileHandle openExistingForWriting(const char* path) {
    int fd = _open(path, _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    noteErrno();
    return fd < 0 ? kNoFile : fd;
}

FileHandle openForReading(const char* path) {
    int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    noteErrno();
    return fd < 0 ? kNoFile : fd;
}

bool writeFile(FileHandle file, const void* data, size_t size) {
    noteErrno();
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        unsigned chunk = size < kMaxChunk ? unsigned(size) : kMaxChunk;
        int written = _write(file, at, chunk);
        if (written < 0) return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        at += written;
        size -= size_t(written);
    }
    return true;
}

bool readFile(FileHandle file, void* data, size_t size) {
    noteErrno();
    char* at = static_cast<char*>(data);
    while (size > 0) {
        unsigned chunk = size < kMaxChunk ? unsigned(size) : kMaxChunk;
        int got = _read(file, at, chunk);
        if (got < 0) return false;
        if (got == 0) {
            errno = EIO;
            return false;
        }
        at += got;
        size -= size_t(got);
    }
    return true;
}

bool closeFile(FileHandle file) {
    noteErrno();
    return _close(file) == 0;
}

bool removeFile(const char* path) {
    if (DeleteFileA(path)) return true;
    noteSystemError();
    return false;
}

bool replaceFile(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    noteSystemError();
    return false;
}

PathKind pathKind(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return PathKind::Absent;
        // Devices such as NUL have no attributes to read but can be written.
        return PathKind::Other;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return PathKind::Other;
    return PathKind::RegularFile;
}

bool sameFile(const char* a, const char* b) {
    auto identify = [](const char* path, BY_HANDLE_FILE_INFORMATION* info) {
        HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        BOOL ok = GetFileInformationByHandle(file, info);
        CloseHandle(file);
        return ok != FALSE;
    };
    BY_HANDLE_FILE_INFORMATION infoA, infoB;
    if (!identify(a, &infoA) || !identify(b, &infoB)) return false;
    return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber && infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
           infoA.nFileIndexLow == infoB.nFileIndexLow;
}

std::string linkTarget(const char* path) { return path; }

const char* lastFileErrorText() {
    if (lastKind == ErrorKind::Errno) return std::strerror(errno);
    static char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, lastSystemError,
                                  0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.')) --length;
    text[length] = '\0';
    return text;
}

unsigned long processId() { return GetCurrentProcessId(); }

}  // namespace tickplay::platform
