// Directories on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/directory.h"

namespace tickplay::io {

Error listDirectory(const std::string& path, std::vector<std::string>* names) {
    names->clear();
    int fd;
    // O_DIRECTORY makes a path to anything but a directory fail here, before any reading. A signal
    // can interrupt the open, so EINTR means try again.
    do fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Error{std::string("cannot open: ") + std::strerror(errno)};
    DIR* directory = fdopendir(fd);
    if (directory == nullptr) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return Error{std::string("cannot open: ") + std::strerror(error)};
    }
    Error result;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* entry = readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) result = Error{std::string("cannot read: ") + std::strerror(errno)};
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    closedir(directory);  // closes fd too
    // A listing cut short by an error is dropped, so the caller gets the complete list or none.
    if (result) names->clear();
    return result;
}

Error makeDirectories(const std::string& path) {
    if (path.empty()) return {};
    // Starting at 1 skips a leading '/': "/a/b" makes "/a", then "/a/b".
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            return Error{part + ": cannot create the folder: " + std::strerror(errno)};
        }
        if (at == std::string::npos) break;
    }
    // EEXIST is also what mkdir gives for a plain file of that name, so the finished path is
    // checked to be a directory.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Error{path + ": not a folder"};
    return {};
}

std::string pathInside(const std::string& directory, const std::string& name) {
    // A "/" put before the name here would turn a relative name into one at the root.
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace tickplay::io
