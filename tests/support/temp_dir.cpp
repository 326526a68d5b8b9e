#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <cstdlib>
#ifdef _WIN32
#include <process.h>
#endif

namespace tickplay::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tickplay-test-XXXXXX").string();
#ifdef _WIN32
    // No mkdtemp: the process id and a count make the name, and a name that is taken (by a test
    // running beside this one) is skipped, since create_directory creates only a new directory.
    static int made = 0;
    const std::string stem = pattern.substr(0, pattern.size() - 6) + std::to_string(_getpid()) + "-";
    for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
        std::error_code error;
        std::string candidate = stem + std::to_string(made++);
        if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
#else
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace tickplay::test
