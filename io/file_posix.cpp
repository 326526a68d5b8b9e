// The file layer on POSIX systems.

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/file.h"
#include "io/stop_signals.h"

namespace tickplay::io {
namespace {

constexpr mode_t kNewFileMode = 0666;      // narrowed by the umask, as for any new file
constexpr mode_t kPartialFileMode = 0600;  // while the output is incomplete, only its owner sees it
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kReadBits = 0444;         // read for owner, group and others
constexpr int kReadToExecuteShift = 2;     // 0444 >> 2 is 0111, the execute bits
constexpr size_t kDefaultNameLimit = 255;  // when the file system does not say
constexpr int kTempNameAttempts = 100;
constexpr long kReaderPollNanoseconds = 20 * 1000 * 1000;  // how often a pipe is tried for a reader

// ---- Temporary files removed on a stop signal ----
// The handler may run at any moment, so the table is fixed in size, each entry written before
// its flag is raised, and read with nothing but unlink. Outputs on several threads (a batch of
// tickplay-render, stems) claim entries with a compare-and-swap, so no two take the same one.
constexpr int kTempSlots = 512;  // outputs open at once in one program: a batch of stems on every core
constexpr int kSlotFree = 0, kSlotClaimed = 1, kSlotInUse = 2;
static_assert(std::atomic<int>::is_always_lock_free, "the stop handler reads the flags");
struct TempSlot {
    char path[PATH_MAX];
    std::atomic<int> state;  // kSlotInUse while `path` names a temporary file of ours
};
TempSlot tempSlots[kTempSlots];

extern "C" void removeTemporariesAndStop(int signalNumber) {
    const int savedErrno = errno;
    for (TempSlot& slot : tempSlots) {
        if (slot.state.load() == kSlotInUse) unlink(slot.path);
    }
    // The signal is blocked while its handler runs: raised again with the default action, it
    // ends the program as soon as the handler returns, as if we had never caught it.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    errno = savedErrno;
}

// Stop signals held back while a temporary file is created and noted, so that none can come
// between the two and leave the file behind.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : kStopSignals) sigaddset(&held, sig);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

int noteTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        int expected = kSlotFree;
        if (!tempSlots[i].state.compare_exchange_strong(expected, kSlotClaimed)) continue;
        std::memcpy(tempSlots[i].path, path.c_str(), path.size() + 1);
        tempSlots[i].state.store(kSlotInUse);
        return i;
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot >= 0) tempSlots[slot].state.store(kSlotFree);
}

// ---- Paths ----

// The temporary file's path in the target's directory, written the way the target was.
std::string besideTarget(const std::string& target, const std::string& name) {
    const size_t slash = target.rfind('/');
    return slash == std::string::npos ? name : target.substr(0, slash + 1) + name;
}

size_t nameLimitOf(const std::string& directory) {
    errno = 0;
    const long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    return limit > 0 ? size_t(limit) : kDefaultNameLimit;
}

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string systemReason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A name no other output of ours uses now: the process, a count and the clock.
std::string uniqueText(int attempt) {
    static unsigned long count = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char text[40];
    std::snprintf(text, sizeof text, "%lx-%lx%02x", static_cast<unsigned long>(getpid()),
                  (static_cast<unsigned long>(now.tv_nsec) ^ (count++ << 20)) & 0xFFFFFFul, attempt & 0xFF);
    return text;
}

FileId idOf(const struct stat& info) { return {uint64_t(info.st_dev), uint64_t(info.st_ino), true}; }

}  // namespace

// ---- Plain handles ----

FileHandle createNewFile(const char* path) {
    const int fd = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    return fd < 0 ? kNoFile : fd;
}

FileHandle openForReading(const char* path) {
    const int fd = openRetrying(path, O_RDONLY | O_CLOEXEC);
    return fd < 0 ? kNoFile : fd;
}

long writeSome(FileHandle file, const void* data, size_t size) {
    ssize_t written;
    do written = ::write(file, data, size);
    while (written < 0 && errno == EINTR);
    return long(written);
}

long readSome(FileHandle file, void* data, size_t size) {
    ssize_t got;
    do got = ::read(file, data, size);
    while (got < 0 && errno == EINTR);
    return long(got);
}

bool seekFile(FileHandle file, uint64_t offset) { return lseek(file, off_t(offset), SEEK_SET) >= 0; }

bool closeFile(FileHandle file) { return ::close(file) == 0 || errno == EINTR; }

bool removeFile(const char* path) { return unlink(path) == 0; }

const char* lastFileErrorText() { return std::strerror(errno); }

// ---- Standard input ----

ReadResult readStandardInput(size_t limit, std::vector<uint8_t>* bytes) {
    return readToEnd(STDIN_FILENO, limit, bytes);
}

// ---- Paths ----

PathKind pathKind(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) {
        if (errno != ENOENT) return PathKind::Unreachable;
        return lstat(path, &info) == 0 ? PathKind::BrokenLink : PathKind::Absent;
    }
    if (S_ISREG(info.st_mode)) return PathKind::RegularFile;
    if (S_ISDIR(info.st_mode)) return PathKind::Directory;
    return PathKind::InPlace;
}

FileId fileIdOf(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 ? idOf(info) : FileId{};
}

FileId fileIdOfStandardInput() {
    struct stat info;
    return fstat(STDIN_FILENO, &info) == 0 ? idOf(info) : FileId{};
}

std::string absolutePath(const char* path) {
    if (path[0] == '/') return path;
    char* here = getcwd(nullptr, 0);
    if (here == nullptr) return path;
    std::string full = here;
    std::free(here);
    const char* rest = path;
    while (rest[0] == '.' && rest[1] == '/') rest += 2;
    return full + (full.back() == '/' ? "" : "/") + rest;
}

// ---- Outputs ----

Error OutputFile::open(const std::string& path, const std::atomic<bool>* stop) {
    abandon();
    buffer_.reserve(chunk_);
    displayName_ = path;
    stopped_ = readerGone_ = false;
    if (path.empty() || path.back() == '/') {
        return Error{"cannot write: not a file name"};
    }
    target_ = path;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return Error{"cannot write: is a directory"};
        }
        if (!S_ISREG(info.st_mode)) return openInPlace(path, stop);
        mode_ = info.st_mode & kPermissionBits;  // a replaced file keeps its mode
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // The file the links lead to is replaced, not the link.
            char* resolved = realpath(path.c_str(), nullptr);
            if (resolved == nullptr) {
                return Error{systemReason("cannot follow the link", errno)};
            }
            target_ = resolved;
            std::free(resolved);
        }
    } else if (errno == ENOENT) {
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0) {
            // Writing here would replace a link the user made with a file of ours.
            return Error{"cannot write: a symbolic link to a missing file"};
        }
        mode_ = kNewFileMode & ~currentUmask();
    } else {
        return Error{systemReason("cannot write", errno)};
    }
    if (executable_) mode_ |= (mode_ & kReadBits) >> kReadToExecuteShift;
    return createTemporary();
}

void OutputFile::openStandardOutput() {
    abandon();
    buffer_.reserve(chunk_);
    displayName_ = "standard output";
    stopped_ = readerGone_ = false;
    file_ = STDOUT_FILENO;
    inPlace_ = true;
    ownsHandle_ = false;
}

Error OutputFile::openInPlace(const std::string& path, const std::atomic<bool>* stop) {
    struct stat info {};
    const bool pipe = stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    int fd;
    if (pipe && stop != nullptr) {
        // Opening a pipe waits for its reader. Tried without waiting, again and again, so that a
        // stop request ends the wait whatever the stop handler's flags.
        for (;;) {
            fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0 || (errno != ENXIO && errno != EINTR)) break;
            if (stop->load()) {
                stopped_ = true;
                return Error{"stopped while waiting for a reader of the pipe"};
            }
            timespec pause = {0, kReaderPollNanoseconds};
            nanosleep(&pause, nullptr);
        }
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else {
        fd = openRetrying(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) {
        return Error{systemReason("cannot open", errno)};
    }
    file_ = fd;
    inPlace_ = true;
    ownsHandle_ = true;
    return {};
}

Error OutputFile::createTemporary() {
    const std::string directory = pathDirectory(target_);
    const std::string name = pathFileName(target_);
    const size_t nameLimit = nameLimitOf(directory);
    if (name.size() > nameLimit) {
        return Error{systemReason("cannot write", ENAMETOOLONG)};
    }
    int error = EEXIST;
    for (int attempt = 0; attempt < kTempNameAttempts && error == EEXIST; ++attempt) {
        const std::string temp = besideTarget(target_, temporaryNameFor(name, uniqueText(attempt), nameLimit));
        StopSignalsHeld held;
        const int fd = openRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPartialFileMode);
        if (fd < 0) {
            error = errno;
            continue;
        }
        file_ = fd;
        ownsHandle_ = true;
        inPlace_ = false;
        tempPath_ = temp;
        slot_ = noteTemporary(temp);
        return {};
    }
    return Error{systemReason(("cannot create a temporary file in " + directory).c_str(), error)};
}

Error OutputFile::putInPlace() {
    // The mode first, then the data to the disk, and only then the name: after a crash the
    // target is either the old file or the whole new one, never an empty file under its name.
    if (fchmod(file_, mode_) != 0) {
        const Error error{systemReason("cannot set the file mode", errno)};
        abandon();
        return error;
    }
    if (fsync(file_) != 0) {
        const Error error{systemReason("cannot write", errno)};
        abandon();
        return error;
    }
    const bool closed = closeFile(file_);
    const int closeError = errno;
    file_ = kNoFile;
    if (!closed) {
        const Error error{systemReason("cannot write", closeError)};
        abandon();
        return error;
    }
    if (rename(tempPath_.c_str(), target_.c_str()) != 0) {
        const Error error{systemReason("cannot put the file in place", errno)};
        abandon();
        return error;
    }
    forgetTemporary(slot_);
    slot_ = -1;
    tempPath_.clear();
    // The new name itself on the disk too; a directory that refuses (some file systems) is no fault.
    const int dir = openRetrying(pathDirectory(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return {};
}

void OutputFile::abandon() {
    closeHandle();
    buffer_.clear();
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        forgetTemporary(slot_);
        slot_ = -1;
        tempPath_.clear();
    }
}

bool OutputFile::isTerminal() const { return file_ != kNoFile && isatty(file_) != 0; }

// ---- Signals ----

void removeTemporaryFilesOnStop() {
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndStop;
    sigemptyset(&action.sa_mask);
    for (int sig : kStopSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kStopSignals) {
        // Ignored when we started (nohup, a script's background job): the parent asked for that.
        struct sigaction previous {};
        sigaction(sig, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
    }
}

void failWritesPastTheSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace tickplay::io
