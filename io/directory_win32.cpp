// Directories on Windows, through the wide-character calls.

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include "io/directory.h"
#include "io/windows_text.h"

namespace tickplay::io {
namespace {

// With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
// cast and the LocalFree. When it has no text for the code, the number is given, as in "error 5".
// The line end and full stop that system messages carry are trimmed, so the result can end a
// longer message.
std::string systemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8 = length > 0 ? utf8Text(text) : "error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == '.')) utf8.pop_back();
    return utf8;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

Error makeDirectories(const std::string& path) {
    if (path.empty()) return {};
    for (size_t at = 0;;) {
        // The search begins at 1, so a leading separator yields no empty part. "C:\a\b" gives
        // "C:", "C:\a" and "C:\a\b" in turn.
        at = path.find_first_of("/\\", at + 1);
        const std::string part = at == std::string::npos ? path : path.substr(0, at);
        // "C:" alone is a drive, not a folder to make.
        if (!(part.size() == 2 && part[1] == ':') && !CreateDirectoryW(wideText(part.c_str()).c_str(), nullptr)) {
            const DWORD error = GetLastError();
            if (error != ERROR_ALREADY_EXISTS) return Error{part + ": cannot create the folder: " + systemText(error)};
        }
        if (at == std::string::npos) break;
    }
    // ERROR_ALREADY_EXISTS is also given for a plain file of that name, so the finished path must
    // prove to be a directory.
    const DWORD attributes = GetFileAttributesW(wideText(path.c_str()).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Error{path + ": not a folder"};
    return {};
}

Error listDirectory(const std::string& path, std::vector<std::string>* names) {
    names->clear();
    WIN32_FIND_DATAW found;
    // The search takes a pattern, so "mods" becomes "mods\*". This call already fills in the first
    // entry, which is why the loop below tests at its end.
    HANDLE search = FindFirstFileW(wideText(pathInside(path, "*").c_str()).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return {};  // nothing in it, not even "." (a drive's root)
        return Error{"cannot open: " + systemText(error)};
    }
    Error result;
    do {
        const std::string name = utf8Text(found.cFileName);
        if (name != "." && name != "..") names->push_back(name);
    } while (FindNextFileW(search, &found));
    // FindNextFileW fails both at the end and on a real error. The code is read before FindClose,
    // which could replace it.
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) result = Error{"cannot read: " + systemText(error)};
    FindClose(search);
    if (result) names->clear();
    return result;
}

std::string pathInside(const std::string& directory, const std::string& name) {
    // An empty directory adds no separator, since a leading one would mean the root of the drive.
    if (directory.empty()) return name;
    return isSeparator(directory.back()) ? directory + name : directory + "\\" + name;
}

}  // namespace tickplay::io
