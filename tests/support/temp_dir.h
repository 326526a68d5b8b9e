#pragma once
// A fresh directory for one test, removed with everything in it at the end.

#include <string>

namespace tickplay::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole content of a file, or nullopt-like empty with ok=false when it cannot be read.
bool readWholeFile(const std::string& path, std::string* content);
bool writeWholeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

}  // namespace tickplay::test
