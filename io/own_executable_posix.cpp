#include "io/own_executable.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tickplay::io {

namespace {
// The kernel's link to the executable: still names the program's file after a rename.
constexpr const char* kSelfLink = "/proc/self/exe";
}  // namespace

std::string ownExecutablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink(kSelfLink, path, sizeof path);
    if (length <= 0 || size_t(length) >= sizeof path) return {};
    return std::string(path, size_t(length));
}

FileHandle openOwnExecutable() { return openForReading(kSelfLink); }

bool fileSize(FileHandle file, uint64_t* size) {
    struct stat info;
    if (fstat(file, &info) != 0 || info.st_size < 0) return false;
    *size = uint64_t(info.st_size);
    return true;
}

}  // namespace tickplay::io
