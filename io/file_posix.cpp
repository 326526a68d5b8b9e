// The file layer on POSIX systems.

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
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

#ifdef __EMSCRIPTEN__
// The Node build (make web) has no signals: Emscripten's C library never delivers one. The
// program runs on a worker thread while Node's main thread takes the stop signals for it
// (web/node_program.js), so the table of temporary files is mirrored in memory both threads
// share, and creating a file is held against a stop there as the signal mask holds it here.
extern "C" {
void tickplay_node_hold_stop();     // returns once no stop is under way; never, after a stop
void tickplay_node_release_stop();  // a stop may remove what the table names from now on
void tickplay_node_note_temporary(int slot, const char* path);
void tickplay_node_forget_temporary(int slot);
}
#endif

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
constexpr int kWriterPollMilliseconds = 20;                // how often a wait for a pipe's data looks at the stop flag
constexpr size_t kReadChunk = 64 * 1024;                   // bytes asked for by one read call

// ---- Temporary files removed on a stop or fatal signal ----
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

void unlinkEveryTemporary() {
    for (TempSlot& slot : tempSlots) {
        if (slot.state.load() == kSlotInUse) unlink(slot.path);
    }
}

extern "C" void removeTemporariesAndStop(int signalNumber) {
    const int savedErrno = errno;
    unlinkEveryTemporary();
    // The signal is blocked while its handler runs: raised again with the default action, it
    // ends the program as soon as the handler returns, as if we had never caught it.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    errno = savedErrno;
}

void addEndingSignals(sigset_t* set) {
    for (int sig : kStopSignals) sigaddset(set, sig);
    for (int sig : kFatalSignals) sigaddset(set, sig);
}

// Stop and fatal signals held back while a temporary file is created and noted, so that none
// can come between the two and leave the file behind.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        addEndingSignals(&held);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
#ifdef __EMSCRIPTEN__
        tickplay_node_hold_stop();
#endif
    }
    ~EndingSignalsHeld() {
        const int savedErrno = errno;
#ifdef __EMSCRIPTEN__
        tickplay_node_release_stop();
#endif
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = savedErrno;
    }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

int noteTemporary(const char* path) {
    const size_t size = std::strlen(path);
    if (size >= PATH_MAX) return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        int expected = kSlotFree;
        if (!tempSlots[i].state.compare_exchange_strong(expected, kSlotClaimed)) continue;
        std::memcpy(tempSlots[i].path, path, size + 1);
        tempSlots[i].state.store(kSlotInUse);
#ifdef __EMSCRIPTEN__
        tickplay_node_note_temporary(i, path);
#endif
        return i;
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot < 0) return;
    tempSlots[slot].state.store(kSlotFree);
#ifdef __EMSCRIPTEN__
    tickplay_node_forget_temporary(slot);
#endif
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

FileId idOfDescriptor(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 ? idOf(info) : FileId{};
}

// In a sticky directory (/tmp) only a file's owner, the directory's owner and root may replace
// the file: known at once, rather than after the whole output has been written.
bool stickyDirectoryForbids(const std::string& target, const struct stat& file) {
    const uid_t me = geteuid();
    if (me == 0 || file.st_uid == me) return false;
    struct stat directory {};
    if (stat(pathDirectory(target).c_str(), &directory) != 0) return false;
    return (directory.st_mode & S_ISVTX) != 0 && directory.st_uid != me;
}

// Reads a pipe, a terminal or a socket opened without waiting: each wait for data is a poll of
// a few milliseconds, the stop flag looked at between two, so a raised stop ends the wait
// whatever the flags of the program's signal handlers.
ReadResult readWaiting(int fd, size_t limit, std::vector<uint8_t>* bytes, const std::atomic<bool>& stop) {
    uint8_t chunk[kReadChunk];
    for (;;) {
        if (stop.load()) {
            bytes->clear();
            return {ReadFailure::Stopped, Error{"stopped while waiting for data"}};
        }
        pollfd wanted = {fd, POLLIN, 0};
        const int ready = poll(&wanted, 1, kWriterPollMilliseconds);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            break;
        }
        if (got == 0) return {};
        if (bytes->size() + size_t(got) > limit) {
            bytes->clear();
            return {ReadFailure::TooLarge, Error{"larger than " + std::to_string(limit) + " bytes"}};
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    const int error = errno;
    bytes->clear();
    return {ReadFailure::CannotRead, Error{systemReason("cannot read", error)}};
}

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

bool waitWritable(FileHandle file, int milliseconds) {
    pollfd ready = {file, POLLOUT, 0};
    const int n = ::poll(&ready, 1, milliseconds);
    return n != 0;  // ready, or an error the write itself will report
}

bool isPipeHandle(FileHandle file) {
    struct stat info {};
    return fstat(file, &info) == 0 && S_ISFIFO(info.st_mode);
}

bool closeFile(FileHandle file) { return ::close(file) == 0 || errno == EINTR; }

bool removeFile(const char* path) { return unlink(path) == 0; }

bool truncateFile(FileHandle file, uint64_t size) {
    int result;
    do result = ftruncate(file, off_t(size));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// ---- Noted files ----

FileHandle createNotedFile(const char* path, int* note) {
    EndingSignalsHeld held;
    const FileHandle file = createNewFile(path);
    *note = file == kNoFile ? -1 : noteTemporary(path);
    return file;
}

void keepNotedFile(int note) { forgetTemporary(note); }

void removeNotedFile(int note, const char* path) {
    unlink(path);
    forgetTemporary(note);
}

void removeTemporaryFilesNow() { unlinkEveryTemporary(); }

const char* lastFileErrorText() { return std::strerror(errno); }

// ---- Standard input ----

ReadResult readStandardInput(size_t limit, std::vector<uint8_t>* bytes) {
    return readToEnd(STDIN_FILENO, limit, bytes);
}

ReadResult readWholeFileUnlessStopped(const char* path, size_t limit, std::vector<uint8_t>* bytes,
                                      const std::atomic<bool>& stop) {
    bytes->clear();
    // Opened without waiting: the open of a named pipe would otherwise wait for its writer,
    // and go on waiting through every signal whose handler asks for calls to be restarted.
    const int fd = openRetrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {ReadFailure::CannotOpen, Error{systemReason("cannot open", errno)}};
    struct stat info {};
    ReadResult result;
    if (fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode))) {
        result = readWaiting(fd, limit, bytes, stop);
    } else {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        result = readToEnd(fd, limit, bytes);
    }
    ::close(fd);
    return result;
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

FileId fileIdOfStandardInput() { return idOfDescriptor(STDIN_FILENO); }

FileId fileIdOfStandardOutput() { return idOfDescriptor(STDOUT_FILENO); }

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
    path_ = path;
    bool inPlace = false;
    if (Error error = examineTarget(&inPlace)) return error;
    if (inPlace) return openInPlace(path, stop);
    return createTemporary();
}

Error OutputFile::examineTarget(bool* inPlace) {
    *inPlace = false;
    target_ = path_;
    struct stat info {};
    if (stat(path_.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return Error{"cannot write: is a directory"};
        }
        if (!S_ISREG(info.st_mode)) {
            *inPlace = true;
            return {};
        }
        mode_ = info.st_mode & kPermissionBits;  // a replaced file keeps its mode
        struct stat link {};
        if (lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // The file the links lead to is replaced, not the link.
            char* resolved = realpath(path_.c_str(), nullptr);
            if (resolved == nullptr) {
                return Error{systemReason("cannot follow the link", errno)};
            }
            target_ = resolved;
            std::free(resolved);
        }
        if (stickyDirectoryForbids(target_, info)) {
            return Error{
                "cannot write: the file belongs to another user, and its directory's sticky bit lets only its "
                "owner replace it"};
        }
        if (replaceRule_) {
            if (Error refused = replaceRule_(path_)) return refused;
        }
    } else if (errno == ENOENT) {
        struct stat link {};
        if (lstat(path_.c_str(), &link) == 0) {
            // Writing here would replace a link the user made with a file of ours.
            return Error{"cannot write: a symbolic link to a missing file"};
        }
        mode_ = kNewFileMode & ~currentUmask();
    } else {
        return Error{systemReason("cannot write", errno)};
    }
    if (executable_) mode_ |= (mode_ & kReadBits) >> kReadToExecuteShift;
    return {};
}

void OutputFile::openStandardOutput() {
    abandon();
    buffer_.reserve(chunk_);
    displayName_ = "standard output";
    stopped_ = readerGone_ = stalled_ = false;
    file_ = STDOUT_FILENO;
    pipe_ = isPipeHandle(file_);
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
    pipe_ = pipe;
    stalled_ = false;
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
    // The temporary path must fit the limit of a whole path too (PATH_MAX with its NUL), so
    // near that limit the name is shortened further: a target that can be written can be
    // written through its temporary file.
    const size_t prefixBytes = besideTarget(target_, "").size();
    const size_t pathRoom = PATH_MAX - 1 > prefixBytes ? PATH_MAX - 1 - prefixBytes : 0;
    const size_t tempLimit = nameLimit < pathRoom ? nameLimit : pathRoom;
    int error = EEXIST;
    for (int attempt = 0; attempt < kTempNameAttempts && error == EEXIST; ++attempt) {
        const std::string tempName = temporaryNameFor(name, uniqueText(attempt), tempLimit);
        if (tempName.size() > tempLimit) {
            error = ENAMETOOLONG;
            break;
        }
        const std::string temp = besideTarget(target_, tempName);
        EndingSignalsHeld held;
        const int fd = openRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPartialFileMode);
        if (fd < 0) {
            error = errno;
            continue;
        }
        file_ = fd;
        ownsHandle_ = true;
        inPlace_ = false;
        tempPath_ = temp;
        slot_ = noteTemporary(temp.c_str());
        return {};
    }
    return Error{systemReason(("cannot create a temporary file in " + directory).c_str(), error)};
}

Error OutputFile::putInPlace() {
    // The data to the disk first, then the mode, and only then the name: after a crash the
    // target is either the old file or the whole new one, never an empty file under its name.
    if (fsync(file_) != 0) {
        const Error error{systemReason("cannot write", errno)};
        abandon();
        return error;
    }
    if (Error changed = targetStillReplaceable()) return changed;
    if (fchmod(file_, mode_) != 0) {
        const Error error{systemReason("cannot set the file mode", errno)};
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
    addEndingSignals(&action.sa_mask);
    auto install = [&](int sig) {
        // Ignored when we started (nohup, a script's background job): the parent asked for that.
        struct sigaction previous {};
        sigaction(sig, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
    };
    for (int sig : kStopSignals) install(sig);
    for (int sig : kFatalSignals) install(sig);
}

void failWritesPastTheSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace tickplay::io
