// Where tickplay-render writes, on Windows. The same rules as elsewhere: a regular file is
// written under a temporary name beside it and moved over the requested name only once complete;
// standard output, a pipe or a device (NUL, CON) is written directly and never replaced. Paths
// are UTF-8 and opened through the wide-character calls. The buffered writes are shared
// (output_file.cpp).

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "platform/windows_text.h"
#include "tools/render/output_file.h"

namespace tickplay {

namespace {

constexpr int kTempNameAttempts = 100;

// The temporary file of the output being written, removed when Ctrl-C or Ctrl-Break ends the
// program: it is open with delete sharing, so the removal takes effect as the process ends.
wchar_t interruptedTempPath[MAX_PATH * 4];
volatile LONG haveInterruptedTemp = 0;

BOOL WINAPI removeTempAndStop(DWORD code) {
    if (code == CTRL_C_EVENT || code == CTRL_BREAK_EVENT || code == CTRL_CLOSE_EVENT) {
        if (haveInterruptedTemp) DeleteFileW(interruptedTempPath);
    }
    return FALSE;  // the default handling then ends the process
}

void watchInterrupts(const std::wstring& tempPath) {
    if (tempPath.size() >= sizeof interruptedTempPath / sizeof interruptedTempPath[0]) return;
    std::memcpy(interruptedTempPath, tempPath.c_str(), (tempPath.size() + 1) * sizeof(wchar_t));
    haveInterruptedTemp = 1;
    SetConsoleCtrlHandler(removeTempAndStop, TRUE);
}

void forgetInterrupts() { haveInterruptedTemp = 0; }

std::string systemReason(const char* what, DWORD error) {
    wchar_t text[256];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text / sizeof text[0], nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L'.')) --length;
    text[length] = L'\0';
    if (length == 0) return std::string(what) + ": system error " + std::to_string(error);
    return std::string(what) + ": " + platform::utf8Text(text);
}

std::string errnoReason(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Everything up to the last separator (kept), or "" for a name in the current directory.
std::string directoryPrefixOf(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
    return path.substr(0, at + 1);
}

std::string baseNameOf(const std::string& path) {
    std::string prefix = directoryPrefixOf(path);
    return path.substr(prefix.size());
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

}  // namespace

bool OutputFile::open(const std::string& path, std::string* error) {
    buffer_.reserve(kWriteChunk);
    if (path == "-") {
        displayName_ = "standard output";
        fd_ = 1;
        _setmode(fd_, _O_BINARY);  // PCM, not text: no line ends added
        direct_ = true;
        return true;
    }
    displayName_ = path;
    if (path.empty() || isSeparator(path.back())) {
        *error = "cannot write: not a file name";
        return false;
    }

    target_ = path;
    const std::wstring widePath = platform::wideText(path.c_str());
    HANDLE existing = CreateFileW(widePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info = {};
        const bool known = GetFileInformationByHandle(existing, &info) != 0;
        const DWORD type = GetFileType(existing);
        CloseHandle(existing);
        if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *error = "cannot write: is a directory";
            return false;
        }
        if (type != FILE_TYPE_DISK) {
            // A pipe or a device: written in place, never replaced.
            fd_ = _wopen(widePath.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
            if (fd_ < 0) {
                *error = errnoReason("cannot open", errno);
                return false;
            }
            direct_ = true;
            return true;
        }
    } else {
        const DWORD why = GetLastError();
        if (why != ERROR_FILE_NOT_FOUND) {
            *error = systemReason("cannot write", why);
            return false;
        }
    }

    // The temporary file: created new, shared for deletion so that an interrupt can remove it.
    const std::string stem = directoryPrefixOf(target_) + "." + baseNameOf(target_) + ".tmp-" +
                             std::to_string(GetCurrentProcessId()) + "-";
    HANDLE temp = INVALID_HANDLE_VALUE;
    std::wstring wideTemp;
    DWORD why = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < kTempNameAttempts && temp == INVALID_HANDLE_VALUE; ++attempt) {
        const std::string name = stem + std::to_string(attempt);
        wideTemp = platform::wideText(name.c_str());
        temp = CreateFileW(wideTemp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temp == INVALID_HANDLE_VALUE) {
            why = GetLastError();
            if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) break;
        } else {
            tempPath_ = name;
        }
    }
    if (temp == INVALID_HANDLE_VALUE) {
        *error = systemReason("cannot create a temporary file beside it", why);
        return false;
    }
    watchInterrupts(wideTemp);
    fd_ = fdForHandle(temp);
    if (fd_ < 0) {
        *error = errnoReason("cannot create a temporary file beside it", errno);
        abandon();
        return false;
    }
    return true;
}

bool OutputFile::finish(std::string* error) {
    if (!flush(error)) return false;
    if (!direct_ && _commit(fd_) != 0) {
        *error = errnoReason("cannot write", errno);
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (direct_) {
        if (fd != 1 && _close(fd) != 0) {
            *error = errnoReason("cannot write", errno);
            return false;
        }
        return true;
    }
    if (_close(fd) != 0) {
        *error = errnoReason("cannot write", errno);
        abandon();
        return false;
    }
    if (!MoveFileExW(platform::wideText(tempPath_.c_str()).c_str(), platform::wideText(target_.c_str()).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = systemReason("cannot put the file in place", GetLastError());
        abandon();
        return false;
    }
    tempPath_.clear();
    forgetInterrupts();
    return true;
}

void OutputFile::abandon() {
    if (fd_ >= 0 && !(direct_ && fd_ == 1)) _close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) {
        DeleteFileW(platform::wideText(tempPath_.c_str()).c_str());
        tempPath_.clear();
        forgetInterrupts();
    }
}

}  // namespace tickplay
