/*
 * Implements the file layer on POSIX descriptors. Failures leave their reason in errno, so
 * lastFileErrorText must be called before another system call replaces it. Opens and transfers
 * interrupted by a signal are repeated.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tickplay::platform {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as for any new file

FileHandle createNewFile(const char* path) {
    int fd;
    // O_EXCL makes the existence check and the creation one step, and also refuses a symbolic
    // link, even a broken one.
    do fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? kNoFile : fd;
}

FileHandle openExistingForWriting(const char* path) {
    int fd;
    do fd = open(path, O_WRONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? kNoFile : fd;
}

FileHandle openForReading(const char* path) {
    int fd;
    do fd = open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? kNoFile : fd;
}

bool writeFile(FileHandle file, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = write(file, at, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No error is set in this case, so one is supplied for lastFileErrorText; carrying on
        // could loop forever.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        at += written;
        size -= size_t(written);
    }
    return true;
}

bool readFile(FileHandle file, void* data, size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = read(file, at, size);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // End of file sets no errno either. Asking 44 bytes of a 40-byte file gets 40, then 0, and
        // fails here.
        if (got == 0) {
            errno = ENODATA;
            return false;
        }
        at += got;
        size -= size_t(got);
    }
    return true;
}

// Not repeated on EINTR: Linux has already released the descriptor, and its number may belong to a
// new file.
bool closeFile(FileHandle file) { return close(file) == 0; }

bool removeFile(const char* path) { return unlink(path) == 0; }

// rename works only within one file system, so the temporary file must lie on the target's.
bool replaceFile(const char* from, const char* to) { return rename(from, to) == 0; }

PathKind pathKind(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) {
        // Failures such as a denied directory say nothing about absence, so they must not count as
        // Absent.
        if (errno != ENOENT) return PathKind::Other;
        // lstat looks at the link itself, so success here means its target is missing.
        return lstat(path, &info) == 0 ? PathKind::BrokenLink : PathKind::Absent;
    }
    return S_ISREG(info.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

bool sameFile(const char* a, const char* b) {
    struct stat infoA, infoB;
    if (stat(a, &infoA) != 0 || stat(b, &infoB) != 0) return false;
    return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

std::string linkTarget(const char* path) {
    // With a null buffer realpath allocates the result, hence the free after copying. It fails for
    // a broken link, which returns the path unchanged.
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) return path;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

const char* lastFileErrorText() { return std::strerror(errno); }

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

}  // namespace tickplay::platform
