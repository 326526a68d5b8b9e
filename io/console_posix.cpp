#include "io/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace tickplay::io {
namespace {

constexpr int kMaxPieces = 8;

bool outputWasClosed = false;
volatile sig_atomic_t outputDescriptor = STDOUT_FILENO;  // where ConsoleStream::Out goes; read by signal handlers

}  // namespace

void openStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) outputWasClosed = true;
        // The lowest free descriptor is this one: those below it are open by now.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool standardOutputWasClosed() { return outputWasClosed; }

void moveOutputToError() { outputDescriptor = STDERR_FILENO; }

void writeMessage(ConsoleStream stream, std::initializer_list<std::string_view> pieces) {
    iovec parts[kMaxPieces];
    int count = 0;
    for (std::string_view piece : pieces) {
        if (count == kMaxPieces || piece.empty()) continue;
        parts[count].iov_base = const_cast<char*>(piece.data());
        parts[count].iov_len = piece.size();
        ++count;
    }
    const int fd = stream == ConsoleStream::Out ? int(outputDescriptor) : STDERR_FILENO;
    // One writev carries the whole message; the loop only finishes a write the system cut short.
    iovec* next = parts;
    while (count > 0) {
        ssize_t written = writev(fd, next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        size_t left = size_t(written);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
}

}  // namespace tickplay::io
