#pragma once
// A fresh directory for one test, removed with everything in it at the end.

#include <string>

#include "support/files.h"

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

}  // namespace tickplay::test
