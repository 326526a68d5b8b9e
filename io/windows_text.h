#pragma once
// Text on Windows. The programs keep every path and message in UTF-8; Windows hands the command
// line over in UTF-16 and its file and console calls take UTF-16 (the wide-character API), so
// any character a user can type survives the trip. Windows only.

#ifndef _WIN32
#error "io/windows_text.h is for Windows builds only"
#endif

#include <windows.h>

#include <string>
#include <vector>

namespace tickplay::io {

// UTF-8 to UTF-16 for a wide-character call. A byte sequence that is not UTF-8 becomes U+FFFD
// (the call then names a file that is not there, and fails as such).
inline std::wstring wideText(const char* utf8, size_t bytes) {
    if (bytes == 0) return {};
    int units = MultiByteToWideChar(CP_UTF8, 0, utf8, int(bytes), nullptr, 0);
    std::wstring wide(size_t(units > 0 ? units : 0), L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, int(bytes), wide.data(), units);
    return wide;
}

inline std::wstring wideText(const char* utf8) { return wideText(utf8, std::char_traits<char>::length(utf8)); }

// UTF-16 from Windows to UTF-8. An unpaired surrogate (possible in a Windows file name) becomes
// U+FFFD.
inline std::string utf8Text(const wchar_t* wide) {
    int units = int(std::char_traits<wchar_t>::length(wide));
    if (units == 0) return {};
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

// The arguments of wmain in UTF-8, as an argv-style array that lives as long as this object.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, wchar_t** argv) {
        for (int i = 0; i < argc; ++i) texts_.push_back(utf8Text(argv[i]));
        for (std::string& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

    int count() const { return int(texts_.size()); }
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

}  // namespace tickplay::io
