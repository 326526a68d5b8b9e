/*
 * Opens, transfers, closes, removes, replaces and compares files through two Windows layers: the C
 * runtime for descriptor work, the system API for the rest. Each layer reports failure its own
 * way, so the operations that can fail with a message note which one applies, and
 * lastFileErrorText turns that note into words. The note is shared by the whole process, so the
 * text has to be asked for right after the failure. pathKind and sameFile leave it untouched.
 */
#include "platform/file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/windows_text.h"

namespace tickplay::platform {
namespace {

// The last error of this layer: an errno value, or a system error code (kind System).
enum class ErrorKind { Errno, System };
ErrorKind lastKind = ErrorKind::Errno;
DWORD lastSystemError = 0;

// Records only where to look. The errno value itself is not copied, so a later runtime call that
// changes errno also changes the text.
void noteErrno() { lastKind = ErrorKind::Errno; }

void noteSystemError() {
    lastKind = ErrorKind::System;
    // The code is copied at once, because later system calls may overwrite the thread's last
    // error.
    lastSystemError = GetLastError();
}

// Both calls return the byte count as an int. 2^30 fits one, so a full chunk cannot come back
// looking negative.
constexpr unsigned kMaxChunk = 1u << 30;  // _read and _write take an unsigned count

}  // namespace

FileHandle createNewFile(const char* path) {
    // _O_EXCL makes the call fail when the name already exists, so an existing file is never
    // overwritten. _O_BINARY keeps line feeds from being expanded.
    int fd = _wopen(wideText(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    noteErrno();
    return fd < 0 ? kNoFile : fd;
}

FileHandle openExistingForWriting(const char* path) {
    int fd = _wopen(wideText(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    noteErrno();
    return fd < 0 ? kNoFile : fd;
}

FileHandle openForReading(const char* path) {
    int fd = _wopen(wideText(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    noteErrno();
    return fd < 0 ? kNoFile : fd;
}

// Loops until every byte is written, since one call may take fewer than asked. 2.5 GiB goes out as
// chunks of 1, 1 and 0.5 GiB if none is cut short. A size of 0 succeeds without touching the file;
// after a failure part of the data may be written.
bool writeFile(FileHandle file, const void* data, size_t size) {
    noteErrno();
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        unsigned chunk = size < kMaxChunk ? unsigned(size) : kMaxChunk;
        int written = _write(file, at, chunk);
        if (written < 0) return false;
        if (written == 0) {
            // A count of zero is not an error to the runtime and sets no errno, so one is
            // supplied; otherwise the text would describe an older failure.
            errno = ENOSPC;
            return false;
        }
        at += written;
        size -= size_t(written);
    }
    return true;
}

// Succeeds only when exactly size bytes arrive. On failure the start of the buffer may already be
// overwritten.
bool readFile(FileHandle file, void* data, size_t size) {
    noteErrno();
    char* at = static_cast<char*>(data);
    while (size > 0) {
        unsigned chunk = size < kMaxChunk ? unsigned(size) : kMaxChunk;
        int got = _read(file, at, chunk);
        if (got < 0) return false;
        // Zero means the end of the file came before size bytes were read.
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
    if (DeleteFileW(wideText(path).c_str())) return true;
    noteSystemError();
    return false;
}

bool replaceFile(const char* from, const char* to) {
    // Without the flag that allows copying, a move to another volume fails.
    if (MoveFileExW(wideText(from).c_str(), wideText(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    noteSystemError();
    return false;
}

PathKind pathKind(const char* path) {
    // Whatever the path opens decides: its attributes cannot tell a device (NUL, CON) from a
    // missing file (Wine reports NUL as not found), but the file type of an open handle can.
    const std::wstring wide = wideText(path);
    // An access of 0 asks only for information about the file, and full sharing keeps the open
    // from clashing with other users. Directories can be opened only with the backup flag.
    HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return PathKind::Absent;
        return PathKind::Other;  // there, but not to be looked into: written directly or refused
    }
    DWORD type = GetFileType(file);
    CloseHandle(file);
    if (type != FILE_TYPE_DISK) return PathKind::Other;
    // A directory's handle also counts as a disk file, so the attributes have to separate the two.
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return PathKind::Other;
    return PathKind::RegularFile;
}

// Compares volume and file index, not spelling, so two hard links to one file match. If either
// path cannot be opened the answer is false, even for two equal strings.
bool sameFile(const char* a, const char* b) {
    auto identify = [](const char* path, BY_HANDLE_FILE_INFORMATION* info) {
        HANDLE file = CreateFileW(wideText(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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
    wchar_t wide[256];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, lastSystemError,
                                  0, wide, sizeof wide / sizeof wide[0], nullptr);
    while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' || wide[length - 1] == L'.')) --length;
    // At most 255 characters are returned for 256 places, so the terminator fits. When no message
    // is found the length is 0 and the text is empty.
    wide[length] = L'\0';
    // The message in UTF-8 like every other text of the program, cut at a whole character.
    std::string utf8 = utf8Text(wide);
    // Suppose a three-byte character starts at byte 254 of a longer text: the limit of 255 falls
    // inside it, the loop steps back to 254, and the character is left out whole.
    size_t bytes = utf8.size() < sizeof text - 1 ? utf8.size() : sizeof text - 1;
    while (bytes > 0 && bytes < utf8.size() && (static_cast<unsigned char>(utf8[bytes]) & 0xC0) == 0x80) --bytes;
    std::memcpy(text, utf8.data(), bytes);
    text[bytes] = '\0';
    return text;
}

unsigned long processId() { return GetCurrentProcessId(); }

}  // namespace tickplay::platform
