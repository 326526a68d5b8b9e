// The file layer on Windows. The same rules as elsewhere; what differs: a device (NUL, CON) or a
// pipe is told from a file by the type of an open handle, the temporary file is opened with
// delete sharing so that Ctrl-C can remove it while it is open, the move over the target is
// written through to the disk, and files have no POSIX modes to keep (a replaced file's
// attributes are not carried over).

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/file.h"
#include "io/windows_text.h"

namespace tickplay::io {
namespace {

// The last error of this layer: an errno value, or a system error code (kind System).
enum class ErrorKind { Errno, System };
ErrorKind lastKind = ErrorKind::Errno;
DWORD lastSystemError = 0;

void noteErrno() { lastKind = ErrorKind::Errno; }

void noteSystemError(DWORD error = GetLastError()) {
    lastKind = ErrorKind::System;
    lastSystemError = error;
}

constexpr unsigned kMaxChunk = 1u << 30;  // _read and _write take an unsigned count
constexpr size_t kNameLimit = 255;        // UTF-16 units in one name
constexpr int kTempNameAttempts = 100;

// ---- Temporary files removed on Ctrl-C, Ctrl-Break or closing the console ----
// Outputs on several threads (a batch of tickplay-render, stems) claim entries with a
// compare-and-swap, so no two take the same one.
constexpr int kTempSlots = 512;  // outputs open at once in one program: a batch of stems on every core
struct TempSlot {
    wchar_t path[MAX_PATH * 4];
    volatile LONG used;  // 0 free, 2 claimed, 1 while `path` names a temporary file of ours
};
TempSlot tempSlots[kTempSlots];

void deleteEveryTemporary() {
    for (TempSlot& slot : tempSlots) {
        if (slot.used == 1) DeleteFileW(slot.path);
    }
}

BOOL WINAPI removeTemporariesAndStop(DWORD code) {
    if (code == CTRL_C_EVENT || code == CTRL_BREAK_EVENT || code == CTRL_CLOSE_EVENT) deleteEveryTemporary();
    return FALSE;  // the default handling then ends the process
}

int noteTemporary(const std::wstring& path) {
    if (path.size() >= sizeof tempSlots[0].path / sizeof(wchar_t)) return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        if (InterlockedCompareExchange(&tempSlots[i].used, 2, 0) != 0) continue;
        std::memcpy(tempSlots[i].path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        InterlockedExchange(&tempSlots[i].used, 1);
        return i;
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot >= 0) InterlockedExchange(&tempSlots[slot].used, 0);
}

std::string systemText(DWORD error) {
    wchar_t wide[256];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, wide,
                                  sizeof wide / sizeof wide[0], nullptr);
    while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' || wide[length - 1] == L'.')) --length;
    wide[length] = L'\0';
    if (length == 0) return "system error " + std::to_string(error);
    return utf8Text(wide);
}

std::string systemReason(const std::string& what, DWORD error) { return what + ": " + systemText(error); }
std::string errnoReason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Everything up to the last separator (kept), or "" for a name in the current directory.
std::string directoryPrefixOf(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
    return path.substr(0, at + 1);
}

std::string directoryForMessages(const std::string& path) {
    std::string prefix = directoryPrefixOf(path);
    if (prefix.empty()) return ".";
    if (prefix.size() > 1 && isSeparator(prefix.back())) prefix.pop_back();
    return prefix;
}

std::string baseNameOf(const std::string& path) { return path.substr(directoryPrefixOf(path).size()); }

size_t utf16Units(const std::string& text) { return wideText(text.c_str()).size(); }

HANDLE openToLookAt(const std::wstring& path) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// An fd for a handle of ours, in binary mode; the fd owns the handle from here on.
int fdForHandle(HANDLE handle) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) {
        CloseHandle(handle);
        return -1;
    }
    _setmode(fd, _O_BINARY);
    return fd;
}

FileId idOfHandle(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) return {};
    return {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow, true};
}

}  // namespace

// ---- Plain handles ----

FileHandle createNewFile(const char* path) {
    int fd =
        _wopen(wideText(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    noteErrno();
    return fd < 0 ? kNoFile : fd;
}

FileHandle openForReading(const char* path) {
    int fd = _wopen(wideText(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    noteErrno();
    return fd < 0 ? kNoFile : fd;
}

long writeSome(FileHandle file, const void* data, size_t size) {
    noteErrno();
    return _write(file, data, size < kMaxChunk ? unsigned(size) : kMaxChunk);
}

long readSome(FileHandle file, void* data, size_t size) {
    noteErrno();
    return _read(file, data, size < kMaxChunk ? unsigned(size) : kMaxChunk);
}

// A write into a pipe simply waits on Windows (no FIFOs named in the file system to stall on).
bool waitWritable(FileHandle, int) { return true; }

bool isPipeHandle(FileHandle) { return false; }

bool seekFile(FileHandle file, uint64_t offset) {
    noteErrno();
    return _lseeki64(file, static_cast<long long>(offset), SEEK_SET) >= 0;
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

bool truncateFile(FileHandle file, uint64_t size) {
    noteErrno();
    return _chsize_s(file, static_cast<long long>(size)) == 0;
}

// ---- Noted files ----

FileHandle createNotedFile(const char* path, int* note) {
    // Created shared for deletion, so that a console stop can remove it while it is open.
    const std::wstring wide = wideText(path);
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    *note = -1;
    if (handle == INVALID_HANDLE_VALUE) {
        noteSystemError();
        return kNoFile;
    }
    const int fd = fdForHandle(handle);
    if (fd < 0) {
        noteErrno();
        DeleteFileW(wide.c_str());
        return kNoFile;
    }
    *note = noteTemporary(wide);
    return fd;
}

void keepNotedFile(int note) { forgetTemporary(note); }

void removeNotedFile(int note, const char* path) {
    DeleteFileW(wideText(path).c_str());
    forgetTemporary(note);
}

void removeTemporaryFilesNow() { deleteEveryTemporary(); }

const char* lastFileErrorText() {
    if (lastKind == ErrorKind::Errno) return std::strerror(errno);
    static char text[256];
    // The message in UTF-8 like every other text of the program, cut at a whole character.
    std::string utf8 = systemText(lastSystemError);
    size_t bytes = utf8.size() < sizeof text - 1 ? utf8.size() : sizeof text - 1;
    while (bytes > 0 && bytes < utf8.size() && (static_cast<unsigned char>(utf8[bytes]) & 0xC0) == 0x80) --bytes;
    std::memcpy(text, utf8.data(), bytes);
    text[bytes] = '\0';
    return text;
}

// ---- Standard input ----

ReadResult readStandardInput(size_t limit, std::vector<uint8_t>* bytes) {
    _setmode(0, _O_BINARY);  // an image, not text: no line ends rewritten
    return readToEnd(0, limit, bytes);
}

// Windows has no named pipe whose open waits for a writer under a file's name: a plain read.
ReadResult readWholeFileUnlessStopped(const char* path, size_t limit, std::vector<uint8_t>* bytes,
                                      const std::atomic<bool>&) {
    return readWholeFile(path, limit, bytes);
}

// ---- Paths ----

PathKind pathKind(const char* path) {
    // Whatever the path opens decides: its attributes cannot tell a device (NUL, CON) from a
    // missing file (Wine reports NUL as not found), but the file type of an open handle can.
    const std::wstring wide = wideText(path);
    HANDLE file = openToLookAt(wide);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return PathKind::Absent;
        return PathKind::Unreachable;
    }
    DWORD type = GetFileType(file);
    CloseHandle(file);
    if (type != FILE_TYPE_DISK) return PathKind::InPlace;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Unreachable;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::InPlace;
    return PathKind::RegularFile;
}

FileId fileIdOf(const char* path) {
    HANDLE file = openToLookAt(wideText(path));
    if (file == INVALID_HANDLE_VALUE) return {};
    FileId id = idOfHandle(file);
    CloseHandle(file);
    return id;
}

FileId fileIdOfStandardInput() {
    const intptr_t handle = _get_osfhandle(0);
    if (handle == -1) return {};
    return idOfHandle(reinterpret_cast<HANDLE>(handle));
}

FileId fileIdOfStandardOutput() {
    const intptr_t handle = _get_osfhandle(1);
    if (handle == -1) return {};
    return idOfHandle(reinterpret_cast<HANDLE>(handle));
}

std::string absolutePath(const char* path) {
    const std::wstring wide = wideText(path);
    wchar_t full[MAX_PATH * 4];
    DWORD length = GetFullPathNameW(wide.c_str(), sizeof full / sizeof full[0], full, nullptr);
    if (length == 0 || length >= sizeof full / sizeof full[0]) return path;
    return utf8Text(full);
}

// ---- Outputs ----

Error OutputFile::open(const std::string& path, const std::atomic<bool>* stop) {
    abandon();
    buffer_.reserve(chunk_);
    displayName_ = path;
    stopped_ = readerGone_ = false;
    if (path.empty() || isSeparator(path.back())) {
        return Error{"cannot write: not a file name"};
    }
    path_ = path;
    bool inPlace = false;
    if (Error error = examineTarget(&inPlace)) return error;
    if (inPlace) return openInPlace(path, stop);
    return createTemporary();
}

Error OutputFile::examineTarget(bool* inPlace) {
    *inPlace = false;
    target_ = path_;
    HANDLE existing = openToLookAt(wideText(path_.c_str()));
    if (existing != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info = {};
        const bool known = GetFileInformationByHandle(existing, &info) != 0;
        const DWORD type = GetFileType(existing);
        CloseHandle(existing);
        if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return Error{"cannot write: is a directory"};
        }
        if (type != FILE_TYPE_DISK) {
            *inPlace = true;
            return {};
        }
        if (replaceRule_) {
            if (Error refused = replaceRule_(path_)) return refused;
        }
    } else {
        const DWORD why = GetLastError();
        if (why != ERROR_FILE_NOT_FOUND) {
            return Error{systemReason("cannot write", why)};
        }
    }
    return {};
}

void OutputFile::openStandardOutput() {
    abandon();
    buffer_.reserve(chunk_);
    displayName_ = "standard output";
    stopped_ = readerGone_ = false;
    file_ = 1;
    _setmode(file_, _O_BINARY);  // PCM, not text: no line ends added
    inPlace_ = true;
    ownsHandle_ = false;
}

Error OutputFile::openInPlace(const std::string& path, const std::atomic<bool>*) {
    // A pipe or a device: written in place, never replaced.
    const int fd = _wopen(wideText(path.c_str()).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        return Error{errnoReason("cannot open", errno)};
    }
    file_ = fd;
    inPlace_ = true;
    ownsHandle_ = true;
    return {};
}

Error OutputFile::createTemporary() {
    const std::string name = baseNameOf(target_);
    if (utf16Units(name) > kNameLimit) {
        return Error{systemReason("cannot write", ERROR_FILENAME_EXCED_RANGE)};
    }
    // Created new, shared for deletion so that a Ctrl-C can remove it while it is open.
    DWORD why = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        char unique[32];
        std::snprintf(unique, sizeof unique, "%lx-%lx%02x", static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(GetTickCount()) & 0xFFFFFFul, attempt & 0xFF);
        const std::string temp = directoryPrefixOf(target_) + temporaryNameFor(name, unique, kNameLimit);
        const std::wstring wideTemp = wideText(temp.c_str());
        HANDLE handle = CreateFileW(wideTemp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            why = GetLastError();
            if (why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS) continue;
            break;
        }
        tempPath_ = temp;
        slot_ = noteTemporary(wideTemp);
        file_ = fdForHandle(handle);
        ownsHandle_ = true;
        inPlace_ = false;
        if (file_ < 0) {
            const Error error{errnoReason("cannot create a file", errno)};
            abandon();
            return error;
        }
        return {};
    }
    return Error{systemReason("cannot create a temporary file in " + directoryForMessages(target_), why)};
}

Error OutputFile::putInPlace() {
    // The data to the disk first, and only then the name.
    if (_commit(file_) != 0) {
        const Error error{errnoReason("cannot write", errno)};
        abandon();
        return error;
    }
    if (Error changed = targetStillReplaceable()) return changed;
    const bool closed = _close(file_) == 0;
    const int closeError = errno;
    file_ = kNoFile;
    if (!closed) {
        const Error error{errnoReason("cannot write", closeError)};
        abandon();
        return error;
    }
    if (!MoveFileExW(wideText(tempPath_.c_str()).c_str(), wideText(target_.c_str()).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const Error error{systemReason("cannot put the file in place", GetLastError())};
        abandon();
        return error;
    }
    forgetTemporary(slot_);
    slot_ = -1;
    tempPath_.clear();
    return {};
}

void OutputFile::abandon() {
    closeHandle();
    buffer_.clear();
    if (!tempPath_.empty()) {
        DeleteFileW(wideText(tempPath_.c_str()).c_str());
        forgetTemporary(slot_);
        slot_ = -1;
        tempPath_.clear();
    }
}

// A console, asked the console's way: _isatty says yes to every character device, NUL too.
bool OutputFile::isTerminal() const {
    if (file_ == kNoFile) return false;
    const intptr_t handle = _get_osfhandle(file_);
    DWORD mode = 0;
    return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

// ---- Signals ----

void removeTemporaryFilesOnStop() { SetConsoleCtrlHandler(removeTemporariesAndStop, TRUE); }

void failWritesPastTheSizeLimit() {}

}  // namespace tickplay::io
