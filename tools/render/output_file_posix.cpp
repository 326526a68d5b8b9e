// Where tickplay-render writes, on POSIX systems: opening, putting the finished file in place
// and abandoning it. The buffered writes are shared (output_file.cpp).

#include "tools/render/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tickplay {

namespace {

constexpr mode_t kNewFileMode = 0666;      // before the umask, as for any newly created file

// The temporary file of the output being written, for removal when the program is interrupted.
char interruptedTempPath[PATH_MAX];
// Set only once the path is complete. The handler reads it, so it has the type that a signal
// handler may share with the program.
volatile sig_atomic_t haveInterruptedTemp = 0;

// As a signal handler it keeps to unlink, signal and raise, which POSIX allows there. Restoring
// the default action and raising the signal again ends the process as killed by that signal, so a
// parent shell sees the interruption.
extern "C" void removeTempAndStop(int signal) {
    if (haveInterruptedTemp) unlink(interruptedTempPath);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void watchInterrupts(const std::string& tempPath) {
    // A path that does not fit with its terminating zero is skipped rather than cut, since a cut
    // one could name some other file.
    if (tempPath.size() >= sizeof interruptedTempPath) return;
    std::memcpy(interruptedTempPath, tempPath.c_str(), tempPath.size() + 1);
    haveInterruptedTemp = 1;
    struct sigaction action {};
    action.sa_handler = removeTempAndStop;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

void forgetInterrupts() { haveInterruptedTemp = 0; }

std::string reason(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// "a/b.wav" gives "a", "/b.wav" gives "/" and a bare "b.wav" gives ".", so a slash and a name can
// always follow the result.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mask can be read only by replacing it, so it is set to 0 and put back at once.
mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

bool OutputFile::open(const std::string& path, std::string* error) {
    buffer_.reserve(kWriteChunk);
    if (path == "-") {
        displayName_ = "standard output";
        fd_ = STDOUT_FILENO;
        direct_ = true;
        return true;
    }
    displayName_ = path;
    if (path.empty() || path.back() == '/') {
        *error = "cannot write: not a file name";
        return false;
    }

    target_ = path;
    mode_t mode = kNewFileMode & ~currentUmask();
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = "cannot write: is a directory";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A pipe, a device, a socket: written in place, never replaced.
            fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) {
                *error = reason("cannot open", errno);
                return false;
            }
            direct_ = true;
            return true;
        }
        // The rename will put a new file under this name, so the old file's permission bits are
        // carried over to it.
        mode = st.st_mode & 07777;
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // Replace the file the link points at, not the link itself.
            char resolved[PATH_MAX];
            if (realpath(path.c_str(), resolved) == nullptr) {
                *error = reason("cannot resolve link", errno);
                return false;
            }
            target_ = resolved;
        }
    } else if (errno != ENOENT) {
        *error = reason("cannot write", errno);
        return false;
    } else {
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0) {
            *error = "cannot write: symbolic link to a missing file";
            return false;
        }
    }

    // The same directory as the target, because rename cannot cross file systems. "out/a.wav"
    // gives "out/.a.wav.tmp-XXXXXX", and mkstemp replaces the six X in place.
    std::string temp = directoryOf(target_) + "/." + baseNameOf(target_) + ".tmp-XXXXXX";
    fd_ = mkstemp(temp.data());
    if (fd_ < 0) {
        *error = reason("cannot create a temporary file beside it", errno);
        return false;
    }
    tempPath_ = temp;
    watchInterrupts(tempPath_);
    // mkstemp makes the file readable and writable by its owner alone, so the wanted mode is set
    // here, before any byte is written.
    if (fchmod(fd_, mode) != 0) {
        *error = reason("cannot set the file mode", errno);
        abandon();
        return false;
    }
    return true;
}

bool OutputFile::finish(std::string* error) {
    if (!flush(error)) return false;
    // The data must reach the disk before the rename gives it the real name, or a crash could
    // leave that name on incomplete contents. Direct outputs are skipped, as fsync fails on a
    // pipe.
    if (!direct_ && fsync(fd_) != 0) {
        *error = reason("cannot write", errno);
        return false;
    }
    const int fd = fd_;
    // Given up before the close, so that a later abandon cannot close the same descriptor number
    // twice.
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) {
        *error = reason("cannot write", errno);
        abandon();
        return false;
    }
    if (direct_) return true;
    if (rename(tempPath_.c_str(), target_.c_str()) != 0) {
        *error = reason("cannot put the file in place", errno);
        abandon();
        return false;
    }
    // The rename used up the temporary name, so the destructor must find nothing to unlink.
    tempPath_.clear();
    forgetInterrupts();
    return true;
}

void OutputFile::abandon() {
    if (fd_ >= 0 && !(direct_ && fd_ == STDOUT_FILENO)) close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
        forgetInterrupts();
    }
}

}  // namespace tickplay
